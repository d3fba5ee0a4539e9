/*
 * Draws a labelled on/off switch by hand on top of QAbstractButton, which supplies the checked
 * state, clicks and keyboard handling. sizeHint and paintEvent share the track and gap constants,
 * so a change to the geometry has to suit both.
 */
#include "ui/toggle_switch.hpp"

#include <QPainter>

#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
namespace {
constexpr int TRACK_W = 40, TRACK_H = 22, GAP = 10;
}

ToggleSwitch::ToggleSwitch(const QString& label, const QColor& active, QWidget* parent)
    : QAbstractButton(parent), active_(active) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(label);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics m(font());
    // Width is track, gap, text and 4 spare pixels; height is at least 26, more if the font needs
    // it.
    return {TRACK_W + GAP + m.horizontalAdvance(text()) + 4, std::max(TRACK_H + 4, m.height() + 4)};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int top = (height() - TRACK_H) / 2;
    const QRectF track(1, top, TRACK_W, TRACK_H);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? active_ : color(eco::BORDER_MEDIUM));
    // Set before the first shape, so track, knob and label all fade together.
    if (!isEnabled()) p.setOpacity(0.5);
    p.drawRoundedRect(track, TRACK_H / 2.0, TRACK_H / 2.0);
    const double knob = TRACK_H - 6;
    // The knob is 16 pixels wide and keeps 3 from the track's edge: its left side is at 4 when off
    // and at 41 - 3 - 16 = 22 when on.
    const double x = isChecked() ? track.right() - 3 - knob : track.left() + 3;
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(x, top + 3, knob, knob));
    p.setPen(color(eco::TEXT_PRIMARY));
    p.drawText(QRect(TRACK_W + GAP, 0, width() - TRACK_W - GAP, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace orvalis::ui

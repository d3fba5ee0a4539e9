#include "ui/toggle_switch.hpp"

#include <QPainter>

#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace {
constexpr int TRACK_WIDTH = 40, TRACK_HEIGHT = 22, KNOB_MARGIN = 3, LABEL_GAP = 12;
}  // namespace

ToggleSwitch::ToggleSwitch(const QString& label, const QColor& active, const QColor& label_colour, QWidget* parent)
    : QAbstractButton(parent), active_(active), label_colour_(label_colour) {
    setText(label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    QFont f = font();
    f.setPixelSize(13);
    setFont(f);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

QSize ToggleSwitch::sizeHint() const {
    const QFontMetrics m(font());
    const int text_width = text().isEmpty() ? 0 : LABEL_GAP + m.horizontalAdvance(text());
    return {TRACK_WIDTH + text_width + 2, std::max(TRACK_HEIGHT, m.height()) + 4};
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF track(1, (height() - TRACK_HEIGHT) / 2.0, TRACK_WIDTH, TRACK_HEIGHT);
    p.setPen(Qt::NoPen);
    p.setBrush(isChecked() ? active_ : color(ecosystem::BORDER_MEDIUM));
    p.drawRoundedRect(track, TRACK_HEIGHT / 2.0, TRACK_HEIGHT / 2.0);
    const qreal knob = TRACK_HEIGHT - 2 * KNOB_MARGIN;
    const qreal x = isChecked() ? track.right() - KNOB_MARGIN - knob : track.left() + KNOB_MARGIN;
    p.setBrush(QColor(Qt::white));
    p.drawEllipse(QRectF(x, track.top() + KNOB_MARGIN, knob, knob));
    if (text().isEmpty()) return;
    p.setPen(label_colour_);
    const QRect label_rect(TRACK_WIDTH + 1 + LABEL_GAP, 0, width() - TRACK_WIDTH - 1 - LABEL_GAP, height());
    p.drawText(label_rect, Qt::AlignVCenter | Qt::AlignLeft, text());
}

}  // namespace orvalis::ui

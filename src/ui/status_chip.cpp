/*
 * Lays out icon, label and value in one row and, for a clickable chip, wraps that row in a box
 * that handles the mouse itself. A press starts the ripple animation, whose ticks request
 * repaints, and paintEvent draws the circle from the animation's current value. The click is
 * decided at release, from the flag set by the press and the position of the pointer.
 */
#include "ui/status_chip.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

QString value_style(const QColor& colour) {
    return QString("background: transparent; color: %1; font-weight: 600; font-size: 13px;")
        .arg(colour.name(QColor::HexRgb).toUpper());
}

}  // namespace

StatusChip::StatusChip(const QString& icon, const QString& label, const QString& value, const QColor& value_colour,
                       Kind kind, const QString& tooltip, QWidget* parent)
    : QFrame(parent), clickable_(kind == Kind::Clickable) {
    setObjectName("status_chip");
    // A plain chip is the bare row; a clickable one holds the row in its box.
    QWidget* row = this;
    if (clickable_) {
        row = new QWidget(this);
        row->setObjectName("chip_row");
        row->setAttribute(Qt::WA_TranslucentBackground);
        // Mouse events pass through the row and its labels, so the chip itself receives them with
        // positions in its own coordinates.
        row->setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* box = new QHBoxLayout(this);
        box->setContentsMargins(10, 4, 10, 4);
        box->addWidget(row);
        setCursor(Qt::PointingHandCursor);
        setAttribute(Qt::WA_Hover);
        setToolTip(tooltip.isEmpty() ? QStringLiteral("Нажмите для настройки") : tooltip);
        setStyleSheet(QString("QFrame#status_chip { background: transparent; border-radius: 8px; }"
                              "QFrame#status_chip:hover { background: %1; }")
                          .arg(rgba(eco::BORDER_MEDIUM, 110)));
        ripple_.setStartValue(0.0);
        ripple_.setEndValue(1.0);
        ripple_.setDuration(420);
        ripple_.setEasingCurve(QEasingCurve::OutCubic);
        connect(&ripple_, &QVariantAnimation::valueChanged, this, [this] { update(); });
        // This last repaint comes when the animation is no longer running, so it clears the final
        // circle.
        connect(&ripple_, &QVariantAnimation::finished, this, [this] { update(); });
    } else {
        setAttribute(Qt::WA_TranslucentBackground);
    }
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon_text = styled_label(icon, "font-size: 14px;", row, "chip_icon");
    auto* label_text =
        styled_label(label, QString("color: %1; font-size: 13px;").arg(css(eco::TEXT_SECONDARY)), row, "chip_label");
    value_ = new QLabel(value, row);
    value_->setObjectName("chip_value");
    value_->setStyleSheet(value_style(value_colour));
    for (QLabel* l : {icon_text, label_text, value_}) {
        // Fixed width keeps the row at the size of its text instead of stretching along the strip.
        l->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        layout->addWidget(l, 0, Qt::AlignVCenter);
    }
    row->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
}

QString StatusChip::value() const { return value_->text(); }

void StatusChip::set_value(const QString& text, const QColor& colour) {
    value_->setText(text);
    value_->setStyleSheet(value_style(colour));
}

void StatusChip::mousePressEvent(QMouseEvent* e) {
    if (!clickable_ || e->button() != Qt::LeftButton) return QFrame::mousePressEvent(e);
    pressed_ = true;
    ripple_centre_ = e->position();
    // start() has no effect on a running animation, so a quick second press needs the stop to
    // begin again from zero.
    ripple_.stop();
    ripple_.start();
    e->accept();
}

void StatusChip::mouseReleaseEvent(QMouseEvent* e) {
    if (!clickable_ || e->button() != Qt::LeftButton) return QFrame::mouseReleaseEvent(e);
    // The widget that took the press also gets the release, even outside its edges, so dragging
    // off the chip cancels the click.
    const bool inside = rect().contains(e->position().toPoint());
    const bool was_pressed = pressed_;
    pressed_ = false;
    e->accept();
    // Emitted last, when the pressed flag is already cleared, whatever a slot then does.
    if (was_pressed && inside) emit clicked();
}

void StatusChip::paintEvent(QPaintEvent* e) {
    QFrame::paintEvent(e);
    if (!clickable_ || ripple_.state() != QAbstractAnimation::Running) return;
    const double t = ripple_.currentValue().toDouble();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), 8, 8);
    p.setClipPath(clip);
    QColor c = color(eco::BRAND_PRIMARY);
    // Fades as it grows: halfway, at t = 0.5, the opacity is 0.09.
    c.setAlphaF(0.18 * (1.0 - t));
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    // No point of the chip is farther from the press than the diagonal, so the full circle covers
    // it from anywhere.
    const double reach = std::hypot(width(), height());
    p.drawEllipse(ripple_centre_, reach * t, reach * t);
}

}  // namespace orvalis::ui

/*
 * Draws an arc that turns 30 degrees every 80 ms, only while the widget is shown.
 */
#include "ui/spinner.hpp"

#include <QPainter>

#include "ui/style.hpp"

namespace orvalis::ui {

Spinner::Spinner(QWidget* parent) : QWidget(parent) {
    setFixedSize(20, 20);
    connect(&timer_, &QTimer::timeout, this, [this] {
        angle_ = (angle_ + 30) % 360;
        update();
    });
}

void Spinner::showEvent(QShowEvent*) { timer_.start(80); }
void Spinner::hideEvent(QHideEvent*) { timer_.stop(); }

void Spinner::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(color(shade::LINK), 2.5));
    // Qt counts sixteenths of a degree, counter-clockwise; the minus makes it turn clockwise.
    p.drawArc(QRectF(3, 3, 14, 14), -angle_ * 16, 270 * 16);
}

}  // namespace orvalis::ui

#include "app/window_place.hpp"

#include <algorithm>

namespace orvalis::app {

QRect place_window(QSize size, QSize minimum, const QRect& area, int frame_top) {
    const QSize fit = size.boundedTo(QSize(area.width(), area.height() - frame_top)).expandedTo(minimum);
    const QPoint centred = area.center() - QPoint(fit.width() / 2, (fit.height() + frame_top) / 2);
    return {QPoint(std::max(centred.x(), area.left()), std::max(centred.y(), area.top())), fit};
}

}  // namespace orvalis::app

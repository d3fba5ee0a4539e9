// Where the window opens: centred on the screen's free area, and never with
// its title bar out of reach on a screen smaller than the window.
#pragma once

#include <QRect>
#include <QSize>

namespace orvalis::app {

// The frame's top-left and the client size of a window that wants `size` (at
// least `minimum`), on a screen whose free area is `area`; `frame_top` is the
// height of the title bar above the client area. A window that does not fit
// is made smaller, down to its minimum; one still larger than the area keeps
// its top-left corner in the area.
QRect place_window(QSize size, QSize minimum, const QRect& area, int frame_top);

}  // namespace orvalis::app

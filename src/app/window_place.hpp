// Where the window opens: centred on the screen's free area, and never with
// its title bar out of reach on a screen smaller than the window.
#pragma once

#include <QRect>
#include <QSize>
#include <optional>
#include <vector>

class QWidget;

namespace orvalis::app {

// The frame's top-left and the client size of a window that wants `size` (at
// least `minimum`), on a screen whose free area is `area`; `frame_top` is the
// height of the title bar above the client area. A window that does not fit
// is made smaller, down to its minimum; one still larger than the area keeps
// its top-left corner in the area.
QRect place_window(QSize size, QSize minimum, const QRect& area, int frame_top);

// Where the window was when it last closed: its frame's top-left and client
// size, and whether it was maximized (the rectangle is then its normal place).
struct KeptPlace {
    QRect rect;
    bool maximized = false;
};

// The kept place made to fit the free area (of `areas`, one per screen) that
// holds the middle of its title bar: made smaller down to `minimum` and moved
// wholly into that area. Nothing when no screen holds it (a screen taken away
// since, a resolution made smaller): the window is then placed afresh.
std::optional<QRect> restore_place(const QRect& kept, QSize minimum, const std::vector<QRect>& areas, int frame_top);

// The store's record of the window's place ("WindowPlace"): read (nothing when
// there is none or it is damaged), and written from the window as it is now.
std::optional<KeptPlace> load_window_place();
void save_window_place(const QWidget& window);

// Resizes, moves and shows the window: at its kept place when that is on a
// screen (maximized again if it was), else centred by place_window.
void show_window_in_place(QWidget& window, int frame_top);

}  // namespace orvalis::app

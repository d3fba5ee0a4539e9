/*
 * Computes where the window goes and keeps that place in the state store between runs. Rectangles
 * here mix two measures: the top-left is the frame's, the size is the client area's, which is why
 * frame_top is subtracted from heights. On showing, the stored place is fitted to a current
 * screen, and centring is the fallback. Store errors are logged as warnings and do not stop the
 * window from opening or closing.
 */
#include "app/window_place.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

#include "common/diagnostics.hpp"
#include "state/state.hpp"

namespace orvalis::app {

QRect place_window(QSize size, QSize minimum, const QRect& area, int frame_top) {
    // The minimum is applied last, so it wins over the area.
    const QSize fit = size.boundedTo(QSize(area.width(), area.height() - frame_top)).expandedTo(minimum);
    // For 1200x900 in a 1024x768 area at 0,0 with frame_top 30, fit is 1024x738 and this gives
    // -1,-1; the clamp below makes it 0,0.
    const QPoint centred = area.center() - QPoint(fit.width() / 2, (fit.height() + frame_top) / 2);
    return {QPoint(std::max(centred.x(), area.left()), std::max(centred.y(), area.top())), fit};
}

namespace {
constexpr const char* PLACE_KEY = "WindowPlace";
}

std::optional<QRect> restore_place(const QRect& kept, QSize minimum, const std::vector<QRect>& areas, int frame_top) {
    const QPoint title_bar = kept.topLeft() + QPoint(kept.width() / 2, frame_top / 2);
    for (const QRect& area : areas) {
        if (!area.contains(title_bar)) continue;
        const QSize fit = kept.size().boundedTo(QSize(area.width(), area.height() - frame_top)).expandedTo(minimum);
        // The inner min pulls the right edge in, the outer max then favours the left edge. In an
        // area 1920 wide from 0, a window 800 wide kept at 1500 moves to 1120.
        const int x = std::max(area.left(), std::min(kept.left(), area.left() + area.width() - fit.width()));
        const int y = std::max(area.top(), std::min(kept.top(), area.top() + area.height() - frame_top - fit.height()));
        return QRect(QPoint(x, y), fit);
    }
    return std::nullopt;
}

std::optional<KeptPlace> load_window_place() {
    try {
        const state::Json v = state::get(PLACE_KEY);
        if (!v.is_object()) return std::nullopt;
        for (const char* name : {"x", "y", "width", "height"})
            if (!v.contains(name) || !v[name].is_number_integer()) return std::nullopt;
        KeptPlace place;
        place.rect = QRect(v["x"].get<int>(), v["y"].get<int>(), v["width"].get<int>(), v["height"].get<int>());
        // Optional, unlike the four numbers: missing or of another type, it counts as not
        // maximized.
        place.maximized = v.contains("maximized") && v["maximized"].is_boolean() && v["maximized"].get<bool>();
        if (place.rect.width() <= 0 || place.rect.height() <= 0) return std::nullopt;
        return place;
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось прочитать место окна: ") + e.what());
        return std::nullopt;
    }
}

void save_window_place(const QWidget& window) {
    // The frame's top-left: pos() of a top-level window; a maximized window
    // keeps its normal place, moved by its frame's offset.
    const QPoint frame_offset = window.geometry().topLeft() - window.pos();
    const QRect rect = window.isMaximized()
                           ? QRect(window.normalGeometry().topLeft() - frame_offset, window.normalGeometry().size())
                           : QRect(window.pos(), window.size());
    try {
        state::set(PLACE_KEY, state::Json{{"x", rect.x()},
                                          {"y", rect.y()},
                                          {"width", rect.width()},
                                          {"height", rect.height()},
                                          {"maximized", window.isMaximized()}});
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось сохранить место окна: ") + e.what());
    }
}

void show_window_in_place(QWidget& window, int frame_top) {
    std::vector<QRect> areas;
    for (QScreen* screen : QGuiApplication::screens()) areas.push_back(screen->availableGeometry());
    const std::optional<KeptPlace> kept = load_window_place();
    // Uses the screens present now, which may differ from those at saving.
    std::optional<QRect> place = kept ? restore_place(kept->rect, window.minimumSize(), areas, frame_top) : std::nullopt;
    if (!place) {
        QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
        if (screen) place = place_window(window.size(), window.minimumSize(), screen->availableGeometry(), frame_top);
    }
    if (place) {
        // resize() sets the client size and move() the frame's corner, matching the stored
        // measures.
        window.resize(place->size());
        window.move(place->topLeft());
    }
    // The normal place is set before maximizing, so un-maximizing has a place to return to. A
    // window kept maximized is maximized again even if it had to be centred afresh.
    if (kept && kept->maximized && place)
        window.showMaximized();
    else
        window.show();
}

}  // namespace orvalis::app

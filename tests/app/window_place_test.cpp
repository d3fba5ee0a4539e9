// Where the window opens on screens large and small.
#include <gtest/gtest.h>

#include "app/window_place.hpp"

#include <QWidget>

#include "state/state.hpp"

namespace orvalis::app {
namespace {

// Checks where the window opens: place_window for a first start, restore_place for a remembered
// position, and the record saved in and loaded from the state store. The first two tests are
// tables of rectangles that mix two measures: the top-left belongs to the frame, title bar
// included, while the size is the client's. The third swaps the process-wide backend, so it begins
// and ends with a fresh one in memory.
struct PlaceCase {
    const char* what;
    QRect area;
    QRect expected;  // the frame's top-left, the client size
};

TEST(WindowPlace, CentredAndNeverWithItsTitleBarOffTheScreen) {
    const QSize wanted(900, 885), minimum(800, 600);
    const int title_bar = 30;
    // The title bar counts towards the height: 1040 - 30 - 885 leaves 125, so the top is 62, and
    // on the laptop 728 - 30 gives 698. The minimum wins over the area, so 800 × 600 runs past 640
    // × 480, but only right and down.
    const std::vector<PlaceCase> cases = {
        {"a large screen: centred as it is", {0, 0, 1920, 1040}, {509, 62, 900, 885}},
        {"a free area that does not start at 0 (a panel above)", {0, 40, 1920, 1040}, {509, 102, 900, 885}},
        {"a laptop screen: made to fit below its title bar", {0, 0, 1366, 728}, {232, 0, 900, 698}},
        {"smaller than its minimum: the minimum, top-left in the area", {0, 0, 640, 480}, {0, 0, 800, 600}},
        {"a second screen left of the first", {-1280, 0, 1280, 1024}, {-1090, 54, 900, 885}},
    };
    for (const auto& c : cases) {
        const QRect got = place_window(wanted, minimum, c.area, title_bar);
        EXPECT_EQ(got, c.expected) << c.what;
        EXPECT_GE(got.top(), c.area.top()) << c.what;
        EXPECT_GE(got.left(), c.area.left()) << c.what;
    }
}

TEST(WindowPlace, AKeptPlaceIsUsedOnlyOnAScreenThatHoldsItsTitleBar) {
    const QSize minimum(780, 520);
    const int title_bar = 30;
    const std::vector<QRect> screens = {{0, 0, 1920, 1040}, {1920, 0, 1366, 728}};
    struct Case {
        const char* what;
        QRect kept;
        std::optional<QRect> expected;
    };
    // The screen with the larger part of the title bar is expected to win. From x 1500 to 2400
    // that is 420 pixels against 480, so the second; from 1400 it is 520 against 380, so the
    // first, moved in to 1920 - 900 = 1020.
    const std::vector<Case> cases = {
        {"where it was", {100, 50, 900, 700}, QRect(100, 50, 900, 700)},
        {"on the second screen", {2000, 10, 900, 600}, QRect(2000, 10, 900, 600)},
        {"larger than the smaller screen it was on: fitted", {1950, 20, 1800, 1000}, QRect(1920, 0, 1366, 698)},
        {"hanging off the right edge: moved in", {1400, 100, 900, 700}, QRect(1020, 100, 900, 700)},
        {"across two screens: onto the one holding its title bar", {1500, 100, 900, 700}, QRect(1920, 0, 900, 698)},
        {"below the bottom: moved up", {100, 900, 900, 700}, QRect(100, 310, 900, 700)},
        {"on a screen taken away", {4000, 100, 900, 700}, std::nullopt},
        {"title bar above every screen", {100, -200, 900, 700}, std::nullopt},
        {"smaller than the minimum now: the minimum", {100, 100, 400, 300}, QRect(100, 100, 780, 520)},
    };
    for (const auto& c : cases) EXPECT_EQ(restore_place(c.kept, minimum, screens, title_bar), c.expected) << c.what;
}

TEST(WindowPlace, ThePlaceIsKeptInTheStoreAndADamagedRecordIsIgnored) {
    state::use_backend(state::make_memory_backend());
    QWidget window;
    window.resize(900, 700);
    window.move(120, 80);
    save_window_place(window);
    const auto kept = load_window_place();
    ASSERT_TRUE(kept.has_value());
    EXPECT_EQ(kept->rect.size(), QSize(900, 700));
    EXPECT_FALSE(kept->maximized);
    // Not a record at all, fields missing, text for a number, and a width of zero: each has to
    // load as no place.
    for (const state::Json& damaged : {state::Json("x"), state::Json{{"x", 1}}, state::Json{{"x", 1}, {"y", 2}, {"width", "w"}, {"height", 3}},
                                       state::Json{{"x", 1}, {"y", 2}, {"width", 0}, {"height", 3}}}) {
        state::set("WindowPlace", damaged);
        EXPECT_FALSE(load_window_place().has_value()) << damaged.dump();
    }
    state::use_backend(state::make_memory_backend());
}

}  // namespace
}  // namespace orvalis::app

// Where the window opens on screens large and small.
#include <gtest/gtest.h>

#include "app/window_place.hpp"

namespace orvalis::app {
namespace {

struct PlaceCase {
    const char* what;
    QRect area;
    QRect expected;  // the frame's top-left, the client size
};

TEST(WindowPlace, CentredAndNeverWithItsTitleBarOffTheScreen) {
    const QSize wanted(900, 885), minimum(800, 600);
    const int title_bar = 30;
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

}  // namespace
}  // namespace orvalis::app

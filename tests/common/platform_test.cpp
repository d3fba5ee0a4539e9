#include <gtest/gtest.h>

#include "common/platform.hpp"
#include "support/test_support.hpp"

namespace orvalis::common {
namespace {

// A process kept to some processors (a container, `taskset`) counts only
// those: more workers than that would only wait for each other.
TEST(Platform, UsableCoresAreThoseTheProcessMayRunOn) {
    const int all = usable_cores();
    EXPECT_GE(all, 1);
    {
        const test::OneCore one;
        if (!one.set()) GTEST_SKIP() << "the system does not let the test choose its processors";
        EXPECT_EQ(usable_cores(), 1);
    }
    EXPECT_EQ(usable_cores(), all);
}

}  // namespace
}  // namespace orvalis::common

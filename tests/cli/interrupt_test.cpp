// Ctrl+C of orvalis-cli extract: the handler raises the run's stop flag once,
// the next Ctrl+C ends the program.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "cli/interrupt.hpp"

namespace orvalis::cli {
namespace {

TEST(Interrupt, FirstCtrlCAsksEveryCopyOfTheRunsTokenToStop) {
    const InterruptCatcher catcher;
    const runs::StopToken copy = catcher.stop();
    EXPECT_FALSE(catcher.interrupted());
    ASSERT_EQ(std::raise(SIGINT), 0);  // the process goes on
    EXPECT_TRUE(catcher.interrupted());
    EXPECT_TRUE(copy.requested());
    EXPECT_TRUE(copy.flag().load());
}

TEST(Interrupt, EachRunBeginsUnasked) {
    {
        const InterruptCatcher first;
        std::raise(SIGINT);
        ASSERT_TRUE(first.interrupted());
    }
    const InterruptCatcher second;
    EXPECT_FALSE(second.interrupted());
    EXPECT_FALSE(second.stop().requested());
}

TEST(InterruptDeathTest, SecondCtrlCEndsTheProgramAtOnce) {
    EXPECT_EXIT(
        {
            const InterruptCatcher catcher;
            std::raise(SIGINT);
            std::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

TEST(InterruptDeathTest, CtrlCAfterTheRunEndsTheProgram) {
    EXPECT_EXIT(
        {
            { const InterruptCatcher catcher; }
            std::raise(SIGINT);
            std::_Exit(0);
        },
        ::testing::KilledBySignal(SIGINT), "");
}

}  // namespace
}  // namespace orvalis::cli

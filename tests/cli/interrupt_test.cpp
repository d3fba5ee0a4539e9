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

// `timeout` sends SIGTERM to the program and then to its whole group, a
// closed terminal SIGHUP to every process of its session: however often
// they come, they ask the run to stop, and the first one is the one told.
TEST(Interrupt, TerminationSignalsOnlyEverAskToStop) {
    const struct {
        int first, second, status;
    } cases[] = {{SIGTERM, SIGTERM, 143}, {SIGHUP, SIGHUP, 129}, {SIGHUP, SIGTERM, 129}, {SIGTERM, SIGINT, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.first) + " then " + std::to_string(c.second));
        const InterruptCatcher catcher;
        ASSERT_EQ(std::raise(c.first), 0);
        ASSERT_EQ(std::raise(c.second), 0);  // the process goes on
        EXPECT_TRUE(catcher.interrupted());
        EXPECT_TRUE(catcher.terminated());
        EXPECT_EQ(catcher.signal_number(), c.first);
        EXPECT_EQ(catcher.exit_status(), c.status);
    }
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

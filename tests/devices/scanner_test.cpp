// The listener on a real serial line: a socat pseudo-terminal pair.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <future>
#include <thread>

#include "devices/device_test_support.hpp"
#include "devices/pty_pair.hpp"
#include "devices/scanner.hpp"
#include "support/test_support.hpp"

namespace orvalis::devices::scanner {
namespace {
using namespace std::chrono_literals;
using test::LogCapture;
using test::PtyPair;
using test::Recorder;

const std::string GS = "\x1d";
// Longer than one reconnect interval, so that every wait below is about
// order, not speed.
constexpr auto LONG = 20s;

class ScannerListenerTest : public ::testing::Test {
protected:
    test::TempDir dir;
    PtyPair line{dir.path()};
    Recorder rec;
};

TEST_F(ScannerListenerTest, CodesArriveInOrderOnTheListenersThread) {
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    EXPECT_EQ(status_name(listener.status()), "stopped");
    EXPECT_FALSE(listener.is_connected());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connecting", "connected"}, LONG));
    EXPECT_TRUE(listener.is_connected());

    line.write("ABC\r");
    ASSERT_TRUE(rec.wait_codes(1, LONG));
    line.write("\nDEF\r\n\n\r  012345 \r" + GS + "\r01" + GS + "91\r\xFF\xFE\n");
    ASSERT_TRUE(rec.wait_codes(5, LONG));
    EXPECT_EQ(rec.codes(), (std::vector<std::string>{"ABC", "DEF", "012345", "01" + GS + "91",
                                                     "\xEF\xBF\xBD\xEF\xBF\xBD"}));
    for (const std::string& t : rec.status_threads()) EXPECT_EQ(t, "Scanner-" + line.port());

    listener.stop();
    EXPECT_EQ(status_name(listener.status()), "stopped");
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"connecting", "connected", "stopped"}));
    EXPECT_TRUE(listener.wait_finished(5s));
    EXPECT_FALSE(listener.is_connected());
}

TEST_F(ScannerListenerTest, ThousandCodesInOneBurstArriveCompleteAndInOrder) {
    ScannerListener listener(line.port(), 115200, rec.scan_callback(), rec.status_callback());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    std::string burst;
    std::vector<std::string> expected;
    for (int i = 0; i < 1000; ++i) {
        expected.push_back("0104607000" + std::to_string(100000 + i) + "215" + GS + "93Zx9/");
        burst += expected.back() + (i % 3 == 0 ? "\r\n" : i % 3 == 1 ? "\r" : "\n");
    }
    line.write(burst);
    ASSERT_TRUE(rec.wait_codes(1000, LONG));
    EXPECT_EQ(rec.codes(), expected);
}

TEST_F(ScannerListenerTest, UnpluggedScannerIsRetriedEveryIntervalAndComesBack) {
    LogCapture log;
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connecting", "connected"}, LONG));
    line.write("FIRST\r");
    ASSERT_TRUE(rec.wait_codes(1, LONG));

    line.write("HALF-A-CO");  // never terminated: lost with the connection
    std::this_thread::sleep_for(200ms);
    const auto unplugged = std::chrono::steady_clock::now();
    line.unplug();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected", "connecting"}, LONG));
    EXPECT_FALSE(listener.is_connected());
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected", "connecting", "error"}, LONG));
    const auto first_error = std::chrono::steady_clock::now();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connecting", "error", "connecting", "error"}, LONG));
    const auto second_error = std::chrono::steady_clock::now();
    // Attempts follow the reconnect interval, not a busy loop.
    EXPECT_GE(first_error - unplugged, 4s);
    EXPECT_GE(second_error - first_error, 4s);
    EXPECT_TRUE(log.has_line_starting("[SCANNER] Чтение прервано: "));
    EXPECT_TRUE(log.has_line_starting("[SCANNER] Не удалось открыть " + line.port() + " @ 9600: "));

    line.plug();
    ASSERT_TRUE(rec.wait_statuses_end_with({"error", "connecting", "connected"}, LONG));
    line.write("SECOND\r");
    ASSERT_TRUE(rec.wait_codes(2, LONG));
    EXPECT_EQ(rec.codes(), (std::vector<std::string>{"FIRST", "SECOND"}));

    const std::vector<std::string> s = rec.statuses();
    for (std::size_t i = 1; i < s.size(); ++i) EXPECT_NE(s[i], s[i - 1]) << "status reported twice at " << i;
}

TEST_F(ScannerListenerTest, StopDuringTheReconnectWaitEndsAtOnceWithNothingAfter) {
    line.unplug();
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connecting", "error"}, LONG));
    std::this_thread::sleep_for(300ms);  // well inside the 5 s wait
    const auto stopped = std::chrono::steady_clock::now();
    listener.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 500ms);  // stop() itself never waits
    EXPECT_TRUE(listener.wait_finished(1s));
    EXPECT_EQ(status_name(listener.status()), "stopped");
    line.plug();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"connecting", "error", "stopped"}));
}

TEST_F(ScannerListenerTest, StopWhileReadingEndsTheThreadWithinAReadTimeOutAndDropsLaterCodes) {
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    listener.stop();
    line.write("AFTER-STOP\r");
    EXPECT_TRUE(listener.wait_finished(5s));
    EXPECT_TRUE(rec.codes().empty());
    EXPECT_EQ(rec.statuses().back(), "stopped");
    // The port is free again: a new listener opens it.
    Recorder rec2;
    ScannerListener again(line.port(), 9600, rec2.scan_callback(), rec2.status_callback());
    again.start();
    ASSERT_TRUE(rec2.wait_statuses_end_with({"connecting", "connected"}, LONG));
}

TEST_F(ScannerListenerTest, StartOnARunningListenerDoesNothingAndARestartAfterStopRuns) {
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connecting", "connected"}, LONG));
    listener.start();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(rec.statuses().size(), 2u);

    listener.stop();
    listener.start();  // the old thread may still be ending: it is waited for
    ASSERT_TRUE(rec.wait_statuses_end_with({"stopped", "connecting", "connected"}, LONG));
    line.write("AGAIN\r");
    ASSERT_TRUE(rec.wait_codes(1, LONG));
    EXPECT_EQ(rec.codes().front(), "AGAIN");
}

TEST_F(ScannerListenerTest, WithoutAutoReconnectAFailedOpenStaysError) {
    line.unplug();
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback(), false);
    listener.start();
    EXPECT_TRUE(listener.wait_finished(5s));
    EXPECT_EQ(status_name(listener.status()), "error");
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"connecting", "error"}));
}

TEST_F(ScannerListenerTest, WithoutAutoReconnectALostPortEndsStopped) {
    ScannerListener listener(line.port(), 9600, rec.scan_callback(), rec.status_callback(), false);
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    line.unplug();
    EXPECT_TRUE(listener.wait_finished(5s));
    EXPECT_EQ(status_name(listener.status()), "stopped");
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"connecting", "connected", "connecting", "stopped"}));
}

TEST_F(ScannerListenerTest, FailingCallbacksAreLoggedAndTheListenerGoesOn) {
    LogCapture log;
    ScannerListener listener(
        line.port(), 9600,
        [&](const std::string& code) {
            if (code == "BAD") throw std::runtime_error("сбой обработчика");
            rec.scan_callback()(code);
        },
        [&](ScannerStatus status) {
            rec.status_callback()(status);
            if (status == ScannerStatus::Connecting) throw std::runtime_error("сбой статуса");
        });
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connecting", "connected"}, LONG));
    line.write("ONE\rBAD\rTWO\r");
    ASSERT_TRUE(rec.wait_codes(2, LONG));
    EXPECT_EQ(rec.codes(), (std::vector<std::string>{"ONE", "TWO"}));
    EXPECT_TRUE(log.has_line_starting("[SCANNER] Ошибка в on_scan: сбой обработчика"));
    EXPECT_TRUE(log.has_line_starting("[SCANNER] Ошибка в on_status_change: сбой статуса"));
}

TEST_F(ScannerListenerTest, MegabytesWithoutTerminatorAreDroppedAndTheNextCodeComes) {
    LogCapture log;
    ScannerListener listener(line.port(), 115200, rec.scan_callback(), rec.status_callback());
    listener.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    line.write(std::string(3 * 1024 * 1024, '7') + "\rNEXT\r");
    ASSERT_TRUE(rec.wait_codes(1, LONG));
    EXPECT_EQ(rec.codes(), std::vector<std::string>{"NEXT"});
    EXPECT_TRUE(log.has_line_starting("[SCANNER] Строка длиннее 65536 байт"));
}

TEST_F(ScannerListenerTest, TestConnectionOpensAFreePortAndFailsOnAHeldOne) {
    ScannerListener probe(line.port(), 9600);
    auto [ok, message] = probe.test_connection(0.2);
    EXPECT_TRUE(ok);
    EXPECT_EQ(message, "Порт " + line.port() + " доступен");
    EXPECT_EQ(status_name(probe.status()), "stopped");

    ScannerListener holder(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    holder.start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    std::tie(ok, message) = probe.test_connection(0.2);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message.rfind("Ошибка: ", 0), 0u) << message;
    EXPECT_GT(message.size(), std::string("Ошибка: ").size());
    // The holder keeps reading.
    line.write("STILL\r");
    ASSERT_TRUE(rec.wait_codes(1, LONG));

    ScannerListener missing((dir.path() / "no-such-port").string());
    std::tie(ok, message) = missing.test_connection(0.2);
    EXPECT_FALSE(ok);
    EXPECT_EQ(message.rfind("Ошибка: ", 0), 0u) << message;
}

TEST_F(ScannerListenerTest, DestroyingARunningListenerEndsItsThreadSilently) {
    auto listener = std::make_unique<ScannerListener>(line.port(), 9600, rec.scan_callback(), rec.status_callback());
    listener->start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    listener.reset();
    const auto statuses = rec.statuses();
    EXPECT_EQ(statuses, (std::vector<std::string>{"connecting", "connected"}));
    line.write("LATE\r");
    std::this_thread::sleep_for(200ms);
    EXPECT_TRUE(rec.codes().empty());
}

TEST_F(ScannerListenerTest, ListenerDestroyedFromItsOwnCallbackLetsItsThreadEnd) {
    std::unique_ptr<ScannerListener> listener;
    std::promise<void> destroyed;
    listener = std::make_unique<ScannerListener>(
        line.port(), 9600,
        [&](const std::string& code) {
            if (code != "QUIT") return;
            listener.reset();
            destroyed.set_value();
        },
        rec.status_callback());
    listener->start();
    ASSERT_TRUE(rec.wait_statuses_end_with({"connected"}, LONG));
    line.write("QUIT\rNEVER\r");
    ASSERT_EQ(destroyed.get_future().wait_for(LONG), std::future_status::ready);
    std::this_thread::sleep_for(700ms);
    QCoreApplication::processEvents();  // the ended thread's object is deleted on this thread
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(rec.statuses(), (std::vector<std::string>{"connecting", "connected"}));
}

}  // namespace
}  // namespace orvalis::devices::scanner

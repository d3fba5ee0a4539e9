// One scanned code through the flow the window and orvalis-cli share: its
// lines, its counting hooks and its outcome (the labels themselves are
// checked in printing_test and the window's tests; here a spooler of the
// test's own only tells whether a label reached it).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/marking_code.hpp"
#include "devices/cups_server.hpp"
#include "devices/device_test_support.hpp"
#include "devices/print_queue.hpp"
#include "devices/scanned_code.hpp"
#include "support/test_support.hpp"

namespace orvalis::devices {
namespace {
namespace fs = std::filesystem;
using test::LogCapture;

// Records the hooks in the order they are called.
class HookLog final : public ScanHooks {
public:
    std::vector<std::string> calls;
    void code_scanned(const ScannedCode& s) override { calls.push_back("scanned " + s.code); }
    void print_attempted(const ScannedCode& s) override {
        // printed() tells an attempt that came back with an answer from one that threw; the answer
        // itself may still be a failure.
        calls.push_back("print " + s.code + (s.printed() ? " answered" : " threw"));
    }
};

const std::string GS = "\x1D";
// A water bottle's code: GTIN 04601234567893, a 13-character serial, the crypto tail (93).
const std::string MARKING_CODE = "0104601234567893" "21" "5Ab'Cd%ef(9-_" + GS + "93dGVz";
// The same code with its GTIN's check digit off by one.
const std::string WRONG_CHECK_DIGIT = "0104601234567894" "21" "5Ab'Cd%ef(9-_" + GS + "93dGVz";
// A retail EAN-13 barcode: a good barcode, but no marking code.
const std::string EAN13 = "4601234567893";

// Checks the shape HH:MM:SS, not the range: 12:34:56 passes, and so would 99:99:99. The length
// test comes first because the indexes 2 and 5 need it.
bool is_time_of_day(const std::string& t) {
    return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
           std::all_of(t.begin(), t.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

TEST(ScannedCodeFlow, WithoutPrintingItLogsTheScanAndCallsOnlyTheScanHook) {
    // Printing needs both the mode and a printer name: the first two rows each lack one of them,
    // the third lacks both.
    const struct {
        const char* what;
        bool log_scan_line;
        settings::PrintConfig print;
    } cases[] = {
        {"mode off", true, {false, "Label_58", ""}},
        {"mode on without a printer", true, {true, "", ""}},
        {"the command-line tool's way: no scan line", false, {false, "", ""}},
    };
    for (const auto& c : cases) {
        LogCapture log;
        HookLog hooks;
        const ScannedCode s = handle_scanned_code("CODE-1", {c.log_scan_line, c.print, &hooks});
        EXPECT_EQ(s.code, "CODE-1") << c.what;
        EXPECT_TRUE(is_time_of_day(s.time)) << c.what << ": " << s.time;
        EXPECT_FALSE(s.print_attempted()) << c.what;
        EXPECT_EQ(s.printer, "") << c.what;
        // The expected line is built from s.time, so the log must carry the very timestamp of the
        // result; with the scan line off, the log stays empty.
        const std::vector<std::string> expected_lines =
            c.log_scan_line ? std::vector<std::string>{"[SCAN " + s.time + "] CODE-1"} : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected_lines) << c.what;
        EXPECT_EQ(hooks.calls, std::vector<std::string>{"scanned CODE-1"}) << c.what;
    }
}

TEST(ScannedCodeFlow, ALabelThatCannotBeRenderedIsLoggedAsAnExceptionAndCounted) {
    test::TempDir dir;
    const fs::path bad = dir.path() / "bad.json";
    // The width is text where a number belongs, so rendering throws, and the message has to name
    // the field.
    test::write_file(bad, R"({"page": {"width_mm": "пятьдесят"}})");
    LogCapture log;
    HookLog hooks;
    // The last false switches off the marking-code check, so that CODE-2, which is no marking
    // code, gets as far as rendering. No spooler is started in this test, as the template fails
    // first.
    const ScannedCode s = handle_scanned_code("CODE-2", {true, {true, "Label_58", bad.string(), false}, &hooks});
    // The exception doesn't leave handle_scanned_code: it comes back as Threw, with its text in
    // message.
    EXPECT_EQ(s.print, ScannedCode::Print::Threw);
    EXPECT_FALSE(s.ok);
    EXPECT_EQ(s.printer, "Label_58");
    EXPECT_EQ(s.template_path, bad.string());
    const std::vector<std::string> lines = log.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[SCAN " + s.time + "] CODE-2");
    EXPECT_EQ(lines[1], "[PRINT " + s.time + "] ❌ Исключение при печати: " + s.message);
    EXPECT_NE(s.message.find("«width_mm»"), std::string::npos) << s.message;
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"scanned CODE-2", "print CODE-2 threw"}));
}

// With a spooler of the test's own and its queue "Label_58".
class ScannedCodePrinting : public ::testing::Test {
protected:
    void SetUp() override { cups.add_queue("Label_58"); }
    std::size_t spooled() const { return cups.jobs().size(); }
    test::CupsServer cups;
};

TEST_F(ScannedCodePrinting, OnlyMarkingCodesArePrintedAndTheRestAreRefusedWithTheirReason) {
    ASSERT_TRUE(analysis::check_marking_code(MARKING_CODE).ok) << analysis::check_marking_code(MARKING_CODE).reason;
    // Both faulty codes appear twice, with the check on and off, so the refusal is seen to depend
    // on the setting. The check digit for 0460123456789 is 3: weights 1 and 3 give 24 + 93 = 117,
    // and 3 more makes 120. The 4 in WRONG_CHECK_DIGIT therefore fails.
    const struct {
        const char* what;
        std::string code;
        bool only_marking_codes;
        analysis::CodeFault fault;  // what the check finds in the code
        bool printed;
    } cases[] = {
        {"a marking code", MARKING_CODE, true, analysis::CodeFault::None, true},
        {"an EAN-13", EAN13, true, analysis::CodeFault::NotMarkingCode, false},
        {"a wrong GTIN check digit", WRONG_CHECK_DIGIT, true, analysis::CodeFault::GtinCheckDigit, false},
        {"an EAN-13 with the check off", EAN13, false, analysis::CodeFault::NotMarkingCode, true},
        {"a wrong check digit with the check off", WRONG_CHECK_DIGIT, false, analysis::CodeFault::GtinCheckDigit, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const analysis::CodeCheck check = analysis::check_marking_code(c.code);
        // Rows with the check off still state their fault, which proves that they print a code the
        // check would have refused.
        ASSERT_EQ(check.fault, c.fault) << check.reason;
        // One spooler serves the whole loop, so each row is judged by the change in the job count.
        const std::size_t before = spooled();
        LogCapture log;
        HookLog hooks;
        const ScannedCode s =
            handle_scanned_code(c.code, {true, {true, "Label_58", "", c.only_marking_codes}, &hooks});
        const std::vector<std::string> lines = log.lines();
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0], "[SCAN " + s.time + "] " + c.code);
        if (c.printed) {
            EXPECT_EQ(s.print, ScannedCode::Print::Answered);
            EXPECT_TRUE(s.ok) << s.message;
            EXPECT_EQ(s.printer, "Label_58");
            EXPECT_EQ(lines[1], "[PRINT " + s.time + "] ✅ Отправлено на «Label_58»");
            EXPECT_EQ(hooks.calls, (std::vector<std::string>{"scanned " + c.code, "print " + c.code + " answered"}));
            EXPECT_EQ(spooled(), before + 1);
        } else {
            EXPECT_EQ(s.print, ScannedCode::Print::Refused);
            EXPECT_FALSE(s.print_attempted());
            EXPECT_FALSE(s.printed());
            EXPECT_FALSE(s.ok);
            // The printer's name is filled in only for a print attempt, so it stays empty here
            // although Label_58 was configured.
            EXPECT_EQ(s.printer, "");
            EXPECT_FALSE(check.reason.empty());
            EXPECT_EQ(s.message, check.reason);
            EXPECT_EQ(lines[1], "[PRINT " + s.time + "] ⛔ Не напечатано: " + check.reason);
            EXPECT_EQ(hooks.calls, std::vector<std::string>{"scanned " + c.code}) << "a refusal is no print attempt";
            EXPECT_EQ(spooled(), before) << "nothing reaches the printer";
        }
    }
}

// What a print queue hands back, in the order it came.
struct QueueLog {
    std::mutex mutex;
    std::vector<ScannedCode> done;
    PrintQueue::Done callback() {
        // The callback keeps a plain pointer to this log, so the log must outlive the queue. The
        // tests declare it before the queue, and locals are destroyed in reverse order.
        return [this](const ScannedCode& s) {
            std::lock_guard lock(mutex);
            done.push_back(s);
        };
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return done.size();
    }
};

ScannedCode queued(const std::string& code) {
    // take_scanned_code doesn't print: it returns the label as Queued and leaves the printing to
    // the queue it is submitted to. No hooks are passed, so the scan isn't recorded, and the check
    // is off because these short codes are no marking codes.
    return take_scanned_code(code, {false, {true, "Label_58", "", false}, nullptr});
}

TEST_F(ScannedCodePrinting, AQueuePrintsItsLabelsInTheOrderScannedAndCountsEachAttempt) {
    HookLog hooks;
    QueueLog log;
    {
        // The inner block ends the queue before done and calls are read without a lock below.
        PrintQueue queue(&hooks, log.callback());
        for (const char* code : {"CODE-1", "CODE-2", "CODE-3"}) {
            ScannedCode s = queued(code);
            ASSERT_EQ(s.print, ScannedCode::Print::Queued);
            queue.submit(std::move(s));
        }
        // Waiting comes before the block ends, because destroying a queue drops the labels still
        // in line.
        ASSERT_TRUE(queue.wait_idle(std::chrono::seconds(30)));
    }
    ASSERT_EQ(log.done.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(log.done[i].code, "CODE-" + std::to_string(i + 1));
        EXPECT_TRUE(log.done[i].printed() && log.done[i].ok) << log.done[i].message;
    }
    // Only print entries appear: these hooks were given to the queue, and the scans were taken
    // without any.
    EXPECT_EQ(hooks.calls, (std::vector<std::string>{"print CODE-1 answered", "print CODE-2 answered",
                                                      "print CODE-3 answered"}));
    EXPECT_EQ(spooled(), 3u);
}

// A print server that takes the connection and never answers: the labels
// behind the one in hand fail at their own limits (counted from the scan),
// not one limit after another, and stopping ends the queue at once.
TEST(PrintQueueHang, ASilentPrintServerHoldsNoLabelPastItsLimitAndNeverHoldsUpTheEnd) {
    test::SilentPrintServer silent;
    {
        QueueLog log;
        const auto start = std::chrono::steady_clock::now();
        // Each label gets 2 s. Counted from the scan, the limits of all five run out together
        // after about 2 s; one after another they would need 10 s, which the 8 s bound rules out.
        PrintQueue queue(nullptr, log.callback(), std::chrono::seconds(2));
        for (const char* code : {"A", "B", "C", "D", "E"}) queue.submit(queued(code));
        ASSERT_TRUE(queue.wait_idle(std::chrono::seconds(30)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8))
            << "five labels waited one limit after another";
        ASSERT_EQ(log.done.size(), 5u);
        for (const ScannedCode& s : log.done) {
            // A timeout counts as Answered with ok false, not as Threw: the print returned a
            // failure instead of raising one.
            EXPECT_EQ(s.print, ScannedCode::Print::Answered);
            EXPECT_FALSE(s.ok);
            EXPECT_EQ(s.message, "Ошибка печати: сервер печати не ответил за 2 с");
        }
    }
    {
        LogCapture lines;
        QueueLog log;
        HookLog hooks;
        auto queue = std::make_unique<PrintQueue>(&hooks, log.callback());  // the usual 30 s
        ScannedCode first = queued("IN-HAND");
        // Copied before the move, since first can't be relied on afterwards and the log line is
        // looked up by this time.
        const std::string time = first.time;
        queue->submit(std::move(first));
        queue->submit(queued("WAITING"));
        // Gives the queue time to take up IN-HAND, so that one label is being printed and the
        // other still in line when the queue is stopped.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const auto start = std::chrono::steady_clock::now();
        queue.reset();
        // The label in hand has a 30 s limit, so ending within 3 s means that its print was
        // cancelled, not waited out.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3)) << "the end waited for the printer";
        // Both labels are handed back although the queue was stopped: the cancelled one as
        // Answered with its reason, the waiting one as Dropped without an attempt. The queue is
        // gone by now, so done needs no lock.
        ASSERT_EQ(log.done.size(), 2u);
        EXPECT_EQ(log.done[0].print, ScannedCode::Print::Answered);
        EXPECT_EQ(log.done[0].message, "Ошибка печати: печать прервана");
        EXPECT_EQ(log.done[1].print, ScannedCode::Print::Dropped);
        EXPECT_FALSE(log.done[1].print_attempted());
        EXPECT_EQ(hooks.calls, std::vector<std::string>{"print IN-HAND answered"}) << "a dropped label is no attempt";
        EXPECT_TRUE(lines.has_line_starting("[PRINT " + time + "] ❌ Ошибка печати: печать прервана"));
        EXPECT_TRUE(lines.has_line_starting("[PRINT " + log.done[1].time +
                                            "] ❌ Не напечатано (печать остановлена): WAITING"));
    }
}

}  // namespace
}  // namespace orvalis::devices

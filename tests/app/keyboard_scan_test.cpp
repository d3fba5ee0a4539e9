// A scanner that types like a keyboard, at a packing table: a real `orvalis`
// window on an X server of the test's own (Xvfb), the batch read from a PDF,
// and scans typed into the window by xdotool as a USB scanner types them —
// fast keys ended by Enter, the group separators lost on the way.
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "analysis/marking_code.hpp"
#include "support/child_process.hpp"
#include "support/label_pdf.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The code as a scanner that drops the group separators types it.
std::string typed(std::string code) {
    std::erase(code, '\x1d');
    return code;
}

// The window's scan lines so far.
std::vector<std::string> scan_lines(const ChildProcess& window) {
    std::vector<std::string> out;
    for (const auto& l : window.out_lines())
        if (l.rfind("[SCAN ", 0) == 0) out.push_back(l);
    return out;
}

bool wait_for(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(50ms);
    }
    return true;
}

TEST(KeyboardScan, ABatchCodeTypedByAScannerIsInTheBatchThenARepeatAndAnotherCodeIsNot) {
    TempDir work, runtime;
    // An X server of the test's own; it tells its display number when ready.
    ChildProcess xvfb({"/usr/bin/Xvfb", "-displayfd", "1", "-screen", "0", "1366x768x24", "-nolisten", "tcp"});
    ASSERT_TRUE(xvfb.wait_out_lines(1, 20s)) << xvfb.err();
    const std::string display = ":" + xvfb.out_lines().front();

    const auto batch = fixtures::make_document(fixtures::Layout::A4x24, 1, 31);
    const auto other = fixtures::make_document(fixtures::Layout::A4x24, 1, 32);
    write_label_pdf(work, "batch.pdf", batch.pages);
    const std::vector<std::string> codes = fixtures::all_codes(batch);
    const std::string outside = fixtures::all_codes(other).front();
    ASSERT_TRUE(analysis::check_marking_code(outside).ok);

    ScopedEnv platform("QT_QPA_PLATFORM", "xcb");
    ScopedEnv x("DISPLAY", display.c_str());
    ScopedEnv store("ORVALIS_STATE", "memory");
    ScopedEnv run("XDG_RUNTIME_DIR", runtime.path().c_str());
    ScopedEnv shot("ORVALIS_SCREENSHOT", nullptr);
    ScopedEnv open("ORVALIS_OPEN", nullptr);
    ChildProcess window({ORVALIS_WINDOW_PATH, (work.path() / "batch.pdf").string()});
    ASSERT_TRUE(wait_for([&] { return fs::exists(work.path() / "batch.csv"); }, 90s)) << window.err();

    const auto type_scan = [&](const std::string& code) {
        // One xdotool: finds the window, gives it the keyboard focus, types
        // the code 8 ms a key and ends it with Enter (xdotool types a
        // carriage return as the Return key), as a scanner does.
        const ProcessResult r = run_process({"/usr/bin/xdotool", "search", "--sync", "--onlyvisible", "--pid",
                                             std::to_string(window.pid()), "--name", "Orvalis", "windowfocus",
                                             "--sync", "type", "--delay", "8", typed(code) + "\r"},
                                            {"DISPLAY=" + display});
        ASSERT_EQ(r.status, 0) << r.err;
    };
    const struct {
        const char* what;
        std::string code;
        std::string words;
    } cases[] = {
        {"a batch code", codes.front(), "— ✓ в партии"},
        {"the same code again", codes.front(), "— ⚠ повтор ("},
        {"a code of another batch", outside, "— ⚠ нет в партии"},
    };
    std::size_t n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        type_scan(c.code);
        ASSERT_TRUE(wait_for([&] { return scan_lines(window).size() == n; }, 20s)) << window.err();
        const std::string line = scan_lines(window).back();
        // The separators lost on the way are back where the structure needs them.
        EXPECT_TRUE(contains(line, "] " + c.code + " " + c.words)) << line;
    }
    window.send(SIGTERM);
    EXPECT_EQ(window.wait_exit(30s), 0) << window.err();
}

}  // namespace
}  // namespace orvalis::test

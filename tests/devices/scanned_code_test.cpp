// One scanned code through the flow the window and orvalis-cli share: its
// lines, its counting hooks and its outcome (printing itself is checked on a
// real spooler in printing_test and the window's tests).
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "devices/device_test_support.hpp"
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
        calls.push_back("print " + s.code + (s.printed() ? " answered" : " threw"));
    }
};

bool is_time_of_day(const std::string& t) {
    return t.size() == 8 && t[2] == ':' && t[5] == ':' &&
           std::all_of(t.begin(), t.end(), [](char c) { return c == ':' || (c >= '0' && c <= '9'); });
}

TEST(ScannedCodeFlow, WithoutPrintingItLogsTheScanAndCallsOnlyTheScanHook) {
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
        const std::vector<std::string> expected_lines =
            c.log_scan_line ? std::vector<std::string>{"[SCAN " + s.time + "] CODE-1"} : std::vector<std::string>{};
        EXPECT_EQ(log.lines(), expected_lines) << c.what;
        EXPECT_EQ(hooks.calls, std::vector<std::string>{"scanned CODE-1"}) << c.what;
    }
}

TEST(ScannedCodeFlow, ALabelThatCannotBeRenderedIsLoggedAsAnExceptionAndCounted) {
    test::TempDir dir;
    const fs::path bad = dir.path() / "bad.json";
    test::write_file(bad, R"({"page": {"width_mm": "пятьдесят"}})");
    LogCapture log;
    HookLog hooks;
    const ScannedCode s = handle_scanned_code("CODE-2", {true, {true, "Label_58", bad.string()}, &hooks});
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

}  // namespace
}  // namespace orvalis::devices

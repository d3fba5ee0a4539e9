// orvalis-cli print, run as a real process against a real spooler (cupsd):
// codes from files and from the command line, a line for each code, the
// counts, inputs that stop it before any label, Ctrl+C.
#include <gtest/gtest.h>

#include <csignal>

#include "devices/cups_server.hpp"
#include "devices/device_test_support.hpp"
#include "devices/printing.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
using namespace std::chrono_literals;
namespace fs = std::filesystem;

const std::string GS = "\x1d";
const std::string MARKING = "0104603726000023215zZ8jLM" + GS + "93dGVz";
// A code with a slash that names no file: it is a code.
const std::string SLASHED = "0104607000100000215" + GS + "93Zx9/";
constexpr auto LONG = 20s;

ProcessResult print(const std::vector<std::string>& args) {
    std::vector<std::string> argv{cli_path(), "print"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv);
}

std::string last_line(const std::string& text) {
    const auto lines = lines_of(text);
    return lines.empty() ? std::string() : lines.back();
}

class PrintCommand : public ::testing::Test {
protected:
    TempDir dir;
    CupsServer cups;
    fs::path out = cups.add_queue("Label_58");
    // Codes as a spreadsheet or the program leaves them: spaces around, an
    // empty line, a comment column, CR LF.
    fs::path csv = [this] {
        write_file(dir.path() / "codes.csv", "  " + MARKING + "  \r\n\r\nPLAIN-1,первый\r\n0104600000000001\r\n");
        return dir.path() / "codes.csv";
    }();
};

TEST_F(PrintCommand, PrintsEachCodeOfFilesAndArgumentsWithALineEachAndTheCount) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        int copies;
        std::vector<std::string> lines;
        std::string summary;
        std::string last_code;
    } cases[] = {
        {"one code", {SLASHED}, 1, {"✅ " + SLASHED}, "Напечатана 1 этикетка из 1", SLASHED},
        {"a file whose name has no ending",
         {(dir.path() / "codes").string()},
         1,
         {"✅ " + MARKING, "✅ PLAIN-1", "✅ 0104600000000001"},
         "Напечатаны 3 этикетки из 3",
         "0104600000000001"},
        {"a file and a code, two copies",
         {csv.string(), SLASHED},
         2,
         {"✅ " + MARKING + " ×2", "✅ PLAIN-1 ×2", "✅ 0104600000000001 ×2", "✅ " + SLASHED + " ×2"},
         "Напечатано 8 этикеток из 8",
         SLASHED},
    };
    fs::copy_file(csv, dir.path() / "codes");
    std::size_t jobs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--printer", "Label_58", "--copies", std::to_string(c.copies)});
        const ProcessResult r = print(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(lines_of(r.out), c.lines);
        EXPECT_EQ(last_line(r.err), c.summary) << r.err;
        const auto spooled = cups.jobs();
        jobs += c.lines.size() * c.copies;
        EXPECT_EQ(spooled.size(), jobs);
        for (const auto& job : spooled) EXPECT_EQ(job.printer, "Label_58");
        // The last label holds the last code, group separators and all.
        EXPECT_EQ(newest_printed_label(cups, out), c.last_code);
    }
}

TEST_F(PrintCommand, APrinterTheSpoolerDoesNotKnowFailsEachCode) {
    const std::string reason = devices::print_code(MARKING, "No_Such_Printer").second;
    ASSERT_EQ(reason.rfind("Ошибка печати: ", 0), 0u) << reason;
    const ProcessResult r = print({MARKING, "PLAIN-1", "--printer", "No_Such_Printer", "--copies", "2"});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"❌ " + MARKING + " — " + reason + " (напечатано 0 из 2)",
                                        "❌ PLAIN-1 — " + reason + " (напечатано 0 из 2)"}));
    EXPECT_EQ(last_line(r.err), "Напечатано 0 этикеток из 4, не напечатано: 4 этикетки") << r.err;
    EXPECT_TRUE(cups.jobs().empty());
}

// Whatever cannot be read or used is told, and nothing at all is printed:
// not even the codes given before it.
TEST_F(PrintCommand, InputsThatCannotBeUsedStopItBeforeAnyLabel) {
    write_file(dir.path() / "latin1.csv", "K\xF6" "d\n");
    write_file(dir.path() / "empty.csv", "\r\n\r\n");
    write_file(dir.path() / "bad.json", R"({"elements": [{"type": "text", "content": "x", "color": "blue"}]})");
    const fs::path gone_csv = dir.path() / "gone.csv";
    const fs::path gone_txt = dir.path() / "GONE.TXT";
    const fs::path loop = dir.path() / "loop";
    fs::create_symlink(dir.path() / "pool", loop);
    fs::create_symlink(loop, dir.path() / "pool");
    const std::string unreadable = "❌ Не удалось прочитать ";
    const struct {
        std::vector<std::string> args;
        std::string told;
    } cases[] = {
        {{dir.path().string()}, unreadable + dir.path().string() + ": "},
        {{(dir.path() / "latin1.csv").string()}, unreadable + (dir.path() / "latin1.csv").string() + ": файл не в кодировке UTF-8"},
        // A name of a codes file that is not there is a mistyped file, not a code.
        {{gone_csv.string()}, unreadable + gone_csv.string() + ": "},
        {{gone_txt.string()}, unreadable + gone_txt.string() + ": "},
        // A path the system will not look into is not a code either.
        {{loop.string()}, unreadable + loop.string() + ": "},
        {{(dir.path() / "empty.csv").string()}, unreadable + (dir.path() / "empty.csv").string() + ": в файле нет кодов"},
        {{"--template", (dir.path() / "bad.json").string()}, "❌ Ошибка шаблона: Шаблон, элемент 1: «color»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.told);
        std::vector<std::string> args{MARKING};
        args.insert(args.end(), c.args.begin(), c.args.end());
        args.insert(args.end(), {"--printer", "Label_58"});
        const ProcessResult r = print(args);
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find(c.told), std::string::npos) << r.err;
        EXPECT_EQ(last_line(r.err), "Ничего не напечатано.") << r.err;
    }
    EXPECT_TRUE(cups.jobs().empty());
}

// Ctrl+C (or SIGTERM) while a print server keeps the first label waiting:
// that label is cut short, no other is tried, and the counts say so.
TEST(PrintCommandStop, ASignalStopsThePrintingBeforeTheNextLabel) {
    const struct {
        int signal;
        int status;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.signal);
        SilentPrintServer silent;
        ChildProcess print({cli_path(), "print", "A1", "B2", "C3", "--printer", "Label_58"});
        ASSERT_TRUE(silent.wait_client(LONG)) << print.err();
        print.send(c.signal);
        EXPECT_EQ(print.wait_exit(LONG), c.status) << print.err();
        EXPECT_EQ(print.out_lines(), std::vector<std::string>{"❌ A1 — Ошибка печати: печать прервана"});
        EXPECT_EQ(last_line(print.err()),
                  "⛔ Печать остановлена. Напечатано 0 этикеток из 3, не напечатано: 1 этикетка, осталось: 2 этикетки")
            << print.err();
    }
}

TEST(PrintCommandArguments, BadOptionsAreRefusedWithTheUsage) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"print"},
                                                                   {"print", "A"},
                                                                   {"print", "--printer", "P"},
                                                                   {"print", "A", "--printer"},
                                                                   {"print", "A", "--printer", "P", "--copies", "0"},
                                                                   {"print", "A", "--printer", "P", "--copies", "1001"},
                                                                   {"print", "A", "--printer", "P", "--copies", "два"}}) {
        std::vector<std::string> argv{cli_path()};
        argv.insert(argv.end(), args.begin(), args.end());
        const ProcessResult r = run_process(argv);
        EXPECT_EQ(r.status, 2) << args.back();
        EXPECT_EQ(r.err.rfind("Ошибка: ", 0), 0u) << r.err;
        EXPECT_NE(r.err.find("Использование: print "), std::string::npos) << r.err;
    }
}

}  // namespace
}  // namespace orvalis::test

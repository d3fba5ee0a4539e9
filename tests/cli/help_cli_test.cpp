// The tool's help and its argument errors, as a Russian user reads them.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <sstream>

#include "common/utf8.hpp"
#include "support/child_process.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {

// Takes the arguments by value so the program path can go in front of them without changing the
// caller's list; an empty list runs the bare tool.
ProcessResult cli(std::vector<std::string> args) {
    args.insert(args.begin(), cli_path());
    return run_process(args);
}

// A word of the argument parser's own English in `text`, or nothing.
std::string parser_word(const std::string& text) {
    // Group 2 is the word itself; groups 1 and 3 demand a non-letter or the text's edge on either
    // side, so "PRINT" does not count as "INT". Matching is case-sensitive and bytewise, so a
    // UTF-8 Cyrillic neighbour counts as a non-letter.
    static const std::regex words(
        "(^|[^A-Za-z])(Usage|Options|OPTIONS|Subcommands?|SUBCOMMANDS?|Positionals|REQUIRED|Needs|Excludes|TEXT|INT|"
        "in \\[|Env|required|expected|range|convert|Value|argument)([^A-Za-z]|$)");
    std::smatch m;
    return std::regex_search(text, m, words) ? m[2].str() : std::string();
}

TEST(CliHelp, EveryCommandsHelpIsRussianAndItsColumnsLineUp) {
    for (const std::vector<std::string>& command :
         std::vector<std::vector<std::string>>{{}, {"extract"}, {"compare"}, {"check"}, {"backup"}, {"backup", "export"},
                                               {"backup", "import"}, {"label"}, {"print"}, {"scan"}, {"printers"}}) {
        std::vector<std::string> args = command;
        args.push_back("--help");
        const ProcessResult r = cli(args);
        const std::string name = command.empty() ? "orvalis-cli" : command.back();
        // ASSERT ends the whole test here, so the commands after a failing one are not tried.
        ASSERT_EQ(r.status, 0) << name;
        EXPECT_NE(r.out.find("Использование: orvalis-cli"), std::string::npos) << r.out;
        EXPECT_EQ(parser_word(r.out), "") << name;
        // Each row's description starts in the same column as shown on screen:
        // "  NAME<spaces>DESCRIPTION", or the name alone with the description
        // on the next line under that column.
        std::istringstream lines(r.out);
        // Equal columns collapse into one entry, so exactly one is expected: two mean misaligned
        // rows, and zero means no row was recognised.
        std::set<std::size_t> columns;
        for (std::string line; std::getline(lines, line);) {
            // The name ends at the first run of two or more spaces, so single spaces stay inside
            // it. In "  -h, --help   Text" group 1 is 2 + 10 + 3 = 15 characters. Names standing
            // alone and deeper-indented continuation lines don't match and are skipped.
            static const std::regex row("^(  \\S.*?  +)\\S.*$");
            std::smatch m;
            // Counts code points, not bytes: ПОРТ is 4 columns but 8 bytes in UTF-8.
            if (std::regex_match(line, m, row)) columns.insert(common::code_point_count(m[1].str()));
        }
        EXPECT_EQ(columns.size(), 1u) << name << ":\n" << r.out;
    }
}

TEST(CliHelp, ArgumentErrorsAreToldInRussian) {
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The check, compare and extract cases expect the longer prefix "Ошибка в параметрах:", the
    // others plain "Ошибка:".
    const Case cases[] = {
        {{"scan"}, "Ошибка: не указан обязательный аргумент ПОРТ"},
        {{"scan", "A", "B"}, "Ошибка: лишний аргумент: B"},
        {{"scan", "P", "--baud", "0"}, "Ошибка: --baud: значение 0 вне допустимого диапазона"},
        {{"scan", "P", "--template", "t.json"}, "Ошибка: --template действует только вместе с --print"},
        {{"label", "X"}, "Ошибка: не указан обязательный аргумент --output"},
        {{"label", "X", "-o"}, "Ошибка: --output: не указано значение"},
        {{"printers", "extra"}, "Ошибка: лишний аргумент: extra"},
        {{"print", "X"}, "Ошибка: не указан обязательный аргумент --printer"},
        {{"print", "--printer", "P"}, "Ошибка: не указан обязательный аргумент КОД|ФАЙЛ"},
        {{"print", "X", "--printer", "P", "--copies", "1001"}, "Ошибка: --copies: значение 1001 вне допустимого диапазона"},
        {{"check"}, "Ошибка в параметрах: не указан обязательный аргумент ПУТЬ"},
        {{"compare", "--x"}, "Ошибка в параметрах: лишний аргумент: --x"},
        {{"extract", "--jobs"}, "Ошибка в параметрах: --jobs: не указано значение"},
    };
    for (const auto& c : cases) {
        const ProcessResult r = cli(c.args);
        EXPECT_EQ(r.status, 2) << c.message;
        // rfind from position 0 can match only at the start, and the added newline makes the
        // message the entire first line; further lines may follow.
        EXPECT_EQ(r.err.rfind(std::string(c.message) + "\n", 0), 0u) << r.err;
        EXPECT_EQ(parser_word(r.err), "") << r.err;
    }
}

}  // namespace
}  // namespace orvalis::test

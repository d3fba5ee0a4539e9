// orvalis-cli check as a real process: the codes that are not marking codes,
// with their place and reason, and an exit status that tells the outcome.
#include <gtest/gtest.h>

#include <random>

#include "analysis/marking_code.hpp"
#include "recognition/codes_csv.hpp"
#include "support/label_pdf.hpp"
#include "support/test_support.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProcessResult check(const std::vector<std::string>& paths) {
    std::vector<std::string> argv = {cli_path(), "check"};
    argv.insert(argv.end(), paths.begin(), paths.end());
    return run_process(argv);
}

// How the tool shows a code: each group separator as "<GS>".
std::string shown(std::string code) {
    for (std::size_t at; (at = code.find('\x1D')) != std::string::npos;) code.replace(at, 1, "<GS>");
    return code;
}

std::vector<std::string> good_codes(unsigned seed, int n) {
    std::mt19937 rng(seed);
    std::vector<std::string> codes;
    for (int i = 0; i < n; ++i)
        codes.push_back(fixtures::make_marking_code(rng, i % 2 ? fixtures::CodeForm::Long : fixtures::CodeForm::Short));
    return codes;
}

// A codes CSV as the program writes it, good codes (their serials holding
// commas and quotes) mixed with four that are not marking codes: exactly
// those four are named, with their line and reason.
TEST(CheckCli, NamesExactlyTheBadCodesOfAMixedFile) {
    TempDir dir;
    std::vector<std::string> codes = good_codes(5, 40);
    std::string lost_gs = codes[3];
    lost_gs.erase(lost_gs.find('\x1D'), 1);
    std::string wrong_digit = codes[4];
    wrong_digit[15] = wrong_digit[15] == '9' ? '0' : char(wrong_digit[15] + 1);
    const std::vector<std::pair<std::size_t, std::string>> bad = {
        {7, "4601234567893"}, {12, lost_gs}, {20, wrong_digit}, {33, codes[1].substr(0, 30)}};
    for (const auto& [line, code] : bad) codes.insert(codes.begin() + static_cast<std::ptrdiff_t>(line - 1), code);
    const std::string csv = recognition::save_codes_to_csv((dir.path() / "mixed.pdf").string(), codes);

    const auto r = check({csv});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    for (const auto& [line, code] : bad) {
        const auto verdict = analysis::check_marking_code(code);
        ASSERT_FALSE(verdict.ok) << shown(code);
        EXPECT_TRUE(contains(r.out, csv + ":" + std::to_string(line) + ": " + shown(code) + " — " + verdict.reason + "\n"))
            << line << "\n" << r.out;
    }
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 4 + 1 + 2) << r.out;  // the four, the file's line, the summary
    EXPECT_TRUE(contains(r.out, csv + ": проверено кодов 44, с ошибкой структуры 4\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "❌ Кодов с ошибкой структуры: 4 из 44\n")) << r.out;
}

TEST(CheckCli, ExitStatusTellsTheOutcome) {
    TempDir dir;
    const std::string good = recognition::save_codes_to_csv((dir.path() / "good.pdf").string(), good_codes(9, 12));
    write_file(dir.path() / "bad.csv", "4601234567893\n");
    const std::string bad = (dir.path() / "bad.csv").string();
    const std::string missing = (dir.path() / "missing.csv").string();
    const struct {
        std::vector<std::string> paths;
        int status;
        std::string says;
    } cases[] = {
        {{good}, 0, "✓ Все коды прошли проверку структуры: 12\n"},
        {{good, bad}, 1, "❌ Кодов с ошибкой структуры: 1 из 13\n"},
        {{missing}, 2, "[ERROR] " + missing + ": "},
        {{good, missing, bad}, 2, "❌ Кодов с ошибкой структуры: 1 из 13\n"},
        {{}, 2, ""},
    };
    for (const auto& c : cases) {
        const auto r = check(c.paths);
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_TRUE(contains(r.out, c.says)) << c.says << "\n" << r.out;
    }
}

// A PDF's codes are checked as read, each named by its place in page order
// (its line in the codes CSV the PDF would give); nothing is written.
TEST(CheckCli, APdfsForeignSymbolIsNamedByItsPlace) {
    TempDir dir;
    auto doc = fixtures::make_document(fixtures::Layout::A4x24, 1, 4);
    const std::string old = doc.truth.at(0).at(5);
    for (auto& symbol : doc.pages.at(0).page.symbols)
        if (symbol.payload == old) symbol.payload = "4601234567893", symbol.gs1 = false;
    doc.truth[0][5] = "4601234567893";
    const auto pdf = write_label_pdf(dir, "labels.pdf", doc.pages).string();

    const auto r = check({pdf});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_TRUE(contains(r.out, pdf + ": код 6: 4601234567893 — " + analysis::check_marking_code("4601234567893").reason))
        << r.out;
    EXPECT_TRUE(contains(r.out, "❌ Кодов с ошибкой структуры: 1 из 24\n")) << r.out;
    EXPECT_EQ(list_names(dir.path()), std::vector<std::string>{"labels.pdf"});
}

}  // namespace
}  // namespace orvalis::test

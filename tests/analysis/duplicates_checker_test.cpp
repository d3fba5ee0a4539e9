#include <gtest/gtest.h>

#include <algorithm>

#include "analysis/csv.hpp"
#include "analysis/duplicates_checker.hpp"
#include "support/test_support.hpp"

namespace orvalis::analysis {
namespace {
using test::read_file;
using test::TempDir;
using test::write_file;
using Names = std::vector<std::string>;

std::string path_in(const TempDir& dir, const std::string& name, const std::string& content) {
    const auto p = dir.path() / name;
    std::filesystem::create_directories(p.parent_path());
    write_file(p, content);
    return p.string();
}

std::vector<std::string> sorted(const std::unordered_set<std::string>& s) {
    std::vector<std::string> v(s.begin(), s.end());
    std::sort(v.begin(), v.end());
    return v;
}

TEST(DuplicatesChecker, SharedCodeBetweenTwoFiles) {
    TempDir dir;
    DuplicatesChecker c;
    EXPECT_EQ(c.load_csv(path_in(dir, "a.csv", "X\nY\nX\n")), 2);
    EXPECT_EQ(c.load_csv(path_in(dir, "b.csv", "Y\nZ\n")), 2);
    const auto& map = c.find_cross_file_duplicates();
    ASSERT_EQ(map.size(), 1u);
    EXPECT_EQ(map.at("Y"), (Names{"a.csv", "b.csv"}));
    const auto s = c.get_stats();
    EXPECT_EQ(s.files_loaded, 2);
    EXPECT_EQ(s.total_codes, 4);
    EXPECT_EQ(s.unique_codes, 3);
    EXPECT_EQ(s.cross_file_duplicates, 1);
    EXPECT_EQ(s.duplicate_rate, "33.3%");
    const auto out = (dir.path() / "report.csv").string();
    EXPECT_EQ(c.export_cross_duplicates(out), out);
    EXPECT_EQ(read_file(out), "Код,Найден в файлах\r\nY,a.csv | b.csv\r\n");
}

TEST(DuplicatesChecker, ThreeFilesSameNamesAndQuotedNames) {
    TempDir dir;
    DuplicatesChecker c;
    c.load_csv(path_in(dir, "one/p,1.csv", "K\nM\n"));
    c.load_csv(path_in(dir, "two.csv", "K\nB\n"));
    c.load_csv(path_in(dir, "three.csv", "K\nM\nA\n"));
    c.load_csv(path_in(dir, "four.csv", "Solo\nSolo\n"));
    const auto& map = c.find_cross_file_duplicates();
    EXPECT_EQ(map.at("K"), (Names{"p,1.csv", "two.csv", "three.csv"}));
    EXPECT_EQ(map.at("M"), (Names{"p,1.csv", "three.csv"}));
    EXPECT_EQ(map.count("Solo"), 0u);
    EXPECT_EQ(c.report_text(),
              "Код,Найден в файлах\r\nK,\"p,1.csv | two.csv | three.csv\"\r\nM,\"p,1.csv | three.csv\"\r\n");

    // The same base name from another folder replaces the first file, in its place.
    DuplicatesChecker same;
    same.load_csv(path_in(dir, "x/codes.csv", "P\nQ\n"));
    same.load_csv(path_in(dir, "y/codes.csv", "P\nR\n"));
    same.load_csv(path_in(dir, "z.csv", "R\n"));
    EXPECT_EQ(same.get_stats().files_loaded, 2);
    EXPECT_EQ(same.codes_by_file.at_position(0).first, "codes.csv");
    EXPECT_EQ(sorted(same.codes_by_file.at_position(0).second), (Names{"P", "R"}));
    EXPECT_EQ(same.find_cross_file_duplicates().size(), 1u);  // R: codes.csv and z.csv
}

TEST(DuplicatesChecker, FirstColumnReadingRules) {
    const struct {
        const char* name;
        std::string content;
        Names codes;
    } cases[] = {
        {"header_is_data", "code\nA\n", {"A", "code"}},
        {"first_field_only", "A,B\n,C\nD,\n", {"A", "D"}},
        {"trim_set", "  X\x1d  \n\t\x1d" "01\x1d" "91ab\x1d\r\n\xC2\xA0Y\xE3\x80\x80\n", {"01\x1d" "91ab", "X", "Y"}},
        {"bom_stays", "\xEF\xBB\xBF" "A\nB\n", {"B", "\xEF\xBB\xBF" "A"}},
        {"quoted_comma_and_break", "\"a,b\nc\",x\n\"q\"\"q\"\n", {"a,b\nc", "q\"q"}},
        {"quote_inside_unquoted", "ab\"c\n", {"ab\"c"}},
        {"text_after_closing_quote", "\"ab\"cd,e\n", {"abcd"}},
        {"open_quote_takes_the_rest", "A\n\"abc\ndef,g\n", {"A", "abc\ndef,g"}},
        {"lone_cr_and_crlf", "A\rB\r\nC", {"A", "B", "C"}},
        {"empty_and_separator_lines", "\n\n,,,\n \x1d \nA\n\n", {"A"}},
        {"empty_file", "", {}},
    };
    for (const auto& c : cases) {
        TempDir dir;
        DuplicatesChecker checker;
        EXPECT_EQ(checker.load_csv(path_in(dir, "f.csv", c.content)), static_cast<long>(c.codes.size())) << c.name;
        const auto* set = checker.codes_by_file.find("f.csv");
        ASSERT_NE(set, nullptr) << c.name;
        EXPECT_EQ(sorted(*set), c.codes) << c.name;
    }
}

TEST(DuplicatesChecker, UnreadableFilesLoadNothing) {
    TempDir dir;
    DuplicatesChecker c;
    const auto bad = path_in(dir, "latin1.csv", "caf\xE9\nX\n");
    const auto missing = (dir.path() / "missing.csv").string();
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.load_csv(bad), 0);
    EXPECT_EQ(c.load_csv(missing), 0);
    EXPECT_EQ(c.load_csv(dir.path().string()), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[ERROR] Ошибка при загрузке " + bad + ": "), std::string::npos) << out;
    EXPECT_NE(out.find("[ERROR] Ошибка при загрузке " + missing + ": "), std::string::npos) << out;
    EXPECT_TRUE(c.codes_by_file.empty());
    const auto s = c.get_stats();
    EXPECT_EQ(s.files_loaded + s.total_codes + s.unique_codes + s.cross_file_duplicates, 0);
    EXPECT_EQ(s.duplicate_rate, "0%");

    write_file(dir.path() / "file", "x");
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(c.export_cross_duplicates((dir.path() / "file" / "r.csv").string()), "");
    EXPECT_EQ(::testing::internal::GetCapturedStdout().rfind("[ERROR] Ошибка при экспорте: ", 0), 0u);
}

TEST(Csv, FieldsAreQuotedOnlyWhenNeeded) {
    EXPECT_EQ(csv_row({"plain", "a,b", "say \"hi\"", "cr\rlf\n", ""}),
              "plain,\"a,b\",\"say \"\"hi\"\"\",\"cr\rlf\n\",\r\n");
}

}  // namespace
}  // namespace orvalis::analysis

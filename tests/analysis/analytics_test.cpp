/*
 * Checks how codes are counted as batches arrive, how faulty ones are recorded, and how the report
 * of repeated codes is written. A test feeds a fresh CodeAnalyzer through add_batch, then reads
 * its containers, get_stats or the CSV it wrote into a temporary folder. Tests that look at
 * recorded errors call check_new_codes after adding, since that step judges the codes. The
 * expected values fix order as well as content: counts and duplicates follow first sight, while
 * the report puts the highest count first.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>

#include "analysis/analytics.hpp"
#include "analysis/marking_code.hpp"
#include "support/test_support.hpp"

namespace orvalis::analysis {
namespace {
using test::read_file;
using test::TempDir;

// Copies the counts in the container's own iteration order, so comparing the result with a vector
// checks the order of first sight along with the numbers.
std::vector<std::pair<std::string, long>> counts_of(const CodeAnalyzer& a) {
    std::vector<std::pair<std::string, long>> v;
    for (const auto& [code, count] : a.all_codes) v.emplace_back(code, count);
    return v;
}

TEST(CodeAnalyzer, EmptyAnalyzer) {
    TempDir dir;
    const CodeAnalyzer a;
    EXPECT_TRUE(a.get_duplicates_list().empty());
    const auto s = a.get_stats();
    EXPECT_EQ(s.total_codes + s.unique_codes + s.duplicate_codes + s.duplicate_occurrences + s.errors, 0);
    // With no codes the rate is a plain zero, not the result of dividing by zero. The text has a
    // decimal comma and a no-break space, so an ordinary space would not match.
    EXPECT_EQ(s.error_rate, "0,0\u00A0%");
    // An empty return value means no report was written; the next check confirms that not even an
    // empty file was left.
    EXPECT_EQ(a.export_duplicates_report((dir.path() / "r.csv").string()), "");
    EXPECT_TRUE(test::list_names(dir.path()).empty());
}

TEST(CodeAnalyzer, CountsInFirstSeenOrderAndWritesTheReport) {
    TempDir dir;
    CodeAnalyzer a;
    a.add_batch({"A", "B", "A", "C", "A", "B"});
    EXPECT_EQ(counts_of(a), (std::vector<std::pair<std::string, long>>{{"A", 3}, {"B", 2}, {"C", 1}}));
    EXPECT_EQ(a.duplicates, (std::vector<std::string>{"A", "B"}));
    EXPECT_TRUE(a.code_sources.empty());
    const auto s = a.get_stats();
    // total_codes counts distinct codes, not readings: six readings of A, B and C give 3.
    EXPECT_EQ(s.total_codes, 3);
    EXPECT_EQ(s.unique_codes, 3);
    EXPECT_EQ(s.duplicate_codes, 2);
    // Readings beyond the first of each code: two more of A and one more of B.
    EXPECT_EQ(s.duplicate_occurrences, 3);
    const auto path = (dir.path() / "labels_duplicates.csv").string();
    EXPECT_EQ(a.export_duplicates_report(path), path);
    EXPECT_EQ(read_file(path), "code,occurrences\r\nA,3\r\nB,2\r\n");
}

TEST(CodeAnalyzer, ReportKeepsFirstSeenOrderOnTiesAndQuotesFields) {
    TempDir dir;
    CodeAnalyzer a;
    // The literal is split after \x1d because a hex escape takes in all hex digits that follow,
    // and 91ab would become part of it.
    const std::string odd = "01046,21\"x\"\x1d" "91ab";
    a.add_batch({"Y", "X", odd, "X", "Y", odd, odd});
    const auto path = (dir.path() / "r.csv").string();
    ASSERT_EQ(a.export_duplicates_report(path), path);
    // The odd code leads with three readings. Y and X tie at two and stay in order of first sight,
    // although X was the first of them to repeat. Quotes inside the quoted field are doubled.
    EXPECT_EQ(read_file(path), "code,occurrences\r\n\"01046,21\"\"x\"\"\x1d" "91ab\",3\r\nY,2\r\nX,2\r\n");
}

TEST(CodeAnalyzer, FolderBatchesRememberTheirFiles) {
    CodeAnalyzer a;
    a.add_batch({"X", "Z", "Z"}, "a.pdf");
    EXPECT_EQ(a.duplicates, std::vector<std::string>{"Z"});
    a.add_batch({"W", "X"}, "b.pdf");
    EXPECT_EQ(counts_of(a), (std::vector<std::pair<std::string, long>>{{"X", 2}, {"Z", 2}, {"W", 1}}));
    // X repeats only once b.pdf is added, later than Z, yet it comes first because the list
    // follows first sight.
    EXPECT_EQ(a.duplicates, (std::vector<std::string>{"X", "Z"}));
    EXPECT_EQ(a.code_sources.at("X"), (std::vector<std::string>{"a.pdf", "b.pdf"}));
    // Z was read twice in a.pdf, but the file is named once.
    EXPECT_EQ(a.code_sources.at("Z"), std::vector<std::string>{"a.pdf"});
    EXPECT_EQ(a.code_sources.at("W"), std::vector<std::string>{"b.pdf"});
}

TEST(CodeAnalyzer, EachBadCodeIsRecordedOnceWithItsReasonAndKeptAsRead) {
    const std::string good = "0104601234567893" "215Ab'Cd%ef(9-_\x1D" "93dGVz";
    // The good code without its group separator, so the text from 93 on runs into the serial.
    const std::string lost_gs = "0104601234567893" "215Ab'Cd%ef(9-_" "93dGVz";
    CodeAnalyzer a;
    a.add_batch({good, "4601234567893", "4601234567893"}, "a.pdf");
    a.check_new_codes();
    a.add_batch({"4601234567893", lost_gs, good}, "b.pdf");
    // The second check meets a bad code already recorded from a.pdf and must not add it again.
    a.check_new_codes();
    ASSERT_EQ(a.errors.size(), 2u);
    EXPECT_EQ(a.errors[0].code, "4601234567893");
    EXPECT_EQ(a.errors[1].code, lost_gs);
    EXPECT_EQ(a.errors[0].reason, check_marking_code("4601234567893").reason);
    EXPECT_EQ(check_marking_code(lost_gs).fault, CodeFault::MissingSeparator);
    EXPECT_EQ(a.errors[1].reason, check_marking_code(lost_gs).reason);
    EXPECT_FALSE(a.errors[1].reason.empty());
    EXPECT_EQ(*a.all_codes.find(lost_gs), 1);  // counted as read
    EXPECT_EQ(a.get_stats().errors, 2);
}

TEST(CodeAnalyzer, ErrorRateAndReportFailure) {
    CodeAnalyzer a;
    const std::string good = "0104601234567893" "215Ab'Cd%ef(9-_\x1D" "93dGVz";
    a.add_batch({good, "4601234567893", good, "C", "C"});
    a.check_new_codes();
    // The bad codes are among the distinct codes: 2 of 3.
    EXPECT_EQ(a.get_stats().error_rate, "66,7\u00A0%");
    EXPECT_EQ(percent_text(100.0 / 3), "33,3\u00A0%");

    TempDir dir;
    test::write_file(dir.path() / "file", "x");
    ::testing::internal::CaptureStdout();
    // A regular file stands where the folder should be, so the write fails whatever rights the
    // user has.
    EXPECT_EQ(a.export_duplicates_report((dir.path() / "file" / "r.csv").string()), "");
    const std::string out = ::testing::internal::GetCapturedStdout();
    // Searching backwards from position 0 matches a prefix only, which leaves the rest of the
    // message open.
    EXPECT_EQ(out.rfind("[ERROR] Не удалось сохранить отчет о дублях: ", 0), 0u) << out;
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"file"});
}

TEST(CodeAnalyzer, ReportNeverReplacesAFileOfItsName) {
    // labels_duplicates.pdf gives labels_duplicates.csv (its codes); the
    // report of labels.pdf must not take that name from it.
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"name_free", false}, {"name_taken_by_codes_csv", true}};
    for (const auto& c : cases) {
        TempDir dir;
        CodeAnalyzer a;
        a.add_batch({"D", "D"});
        const auto wanted = dir.path() / "labels_duplicates.csv";
        if (c.taken) test::write_file(wanted, "codes of another PDF\n");
        const std::string written = a.export_duplicates_report(wanted.string());
        ASSERT_FALSE(written.empty()) << c.name;
        EXPECT_EQ(read_file(written), "code,occurrences\r\nD,2\r\n") << c.name;
        if (c.taken) {
            EXPECT_EQ(read_file(wanted), "codes of another PDF\n") << c.name;
            EXPECT_TRUE(std::regex_match(std::filesystem::path(written).filename().string(),
                                         std::regex(R"(labels_duplicates_\d{8}_\d{6}\.csv)")))
                << written;
        } else {
            EXPECT_EQ(written, wanted.string()) << c.name;
        }
        // The exact number of files also shows that no temporary file stays beside the report.
        EXPECT_EQ(test::list_names(dir.path()).size(), c.taken ? 2u : 1u) << c.name;
    }
}

TEST(CodeAnalyzer, ReportNameFollowsTheCodesCsv) {
    EXPECT_EQ(duplicates_report_path("/data/labels.csv"), "/data/labels_duplicates.csv");
    // The suffix goes before the final extension; the earlier dot belongs to the name and stays.
    EXPECT_EQ(duplicates_report_path("/data/order.2024_20261216_101010.csv"),
              "/data/order.2024_20261216_101010_duplicates.csv");
}

}  // namespace
}  // namespace orvalis::analysis

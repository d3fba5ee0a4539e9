/*
 * Checks how recognised codes are saved to a text file beside their PDF, and how the PDFs of a
 * folder are listed. A save first tries the plain name, then one with a time stamp, then adds a
 * counter, so an existing file is not overwritten. The tests work on real files in a temporary
 * folder and read them back through the returned path, since the caller learns the chosen name
 * only from there.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <ctime>
#include <regex>

#include "recognition/codes_csv.hpp"
#include "support/test_support.hpp"

namespace orvalis::recognition {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

TEST(CodesCsv, NamesFollowThePdfAndNeverReplaceAFile) {
    TempDir dir;
    const std::string pdf = (dir.path() / "labels.pdf").string();
    const std::string first = save_codes_to_csv(pdf, {"A"});
    EXPECT_EQ(first, (dir.path() / "labels.csv").string());

    // The plain name is taken now, so both saves fall back to a stamped one; if they land in the
    // same second, the optional counter in the pattern keeps them apart.
    const std::string second = save_codes_to_csv(pdf, {"B"});
    const std::string third = save_codes_to_csv(pdf, {"C"});
    const std::regex stamped(R"(labels_\d{8}_\d{6}(_\d+)?\.csv)");
    EXPECT_TRUE(std::regex_match(fs::path(second).filename().string(), stamped)) << second;
    EXPECT_TRUE(std::regex_match(fs::path(third).filename().string(), stamped)) << third;
    EXPECT_NE(second, third);
    EXPECT_EQ(read_file(first), "A\n");
    EXPECT_EQ(read_file(second), "B\n");
    EXPECT_EQ(read_file(third), "C\n");

    // Only the last extension is replaced, so the dot inside the name survives.
    EXPECT_EQ(save_codes_to_csv((dir.path() / "order.2024.pdf").string(), {"x"}),
              (dir.path() / "order.2024.csv").string());
}

// The codes of a document not read whole never take the name a complete
// run gives, nor replace an earlier partial file; a complete run after them
// still gets the plain name.
TEST(CodesCsv, PartialCodesGoUnderTheirOwnName) {
    TempDir dir;
    const std::string pdf = (dir.path() / "labels.pdf").string();
    const std::string partial = save_codes_to_csv(pdf, {"A"}, true);
    EXPECT_EQ(partial, (dir.path() / "labels.partial.csv").string());
    const std::string again = save_codes_to_csv(pdf, {"B"}, true);
    EXPECT_TRUE(std::regex_match(fs::path(again).filename().string(), std::regex(R"(labels\.partial_\d{8}_\d{6}(_\d+)?\.csv)")))
        << again;
    EXPECT_FALSE(fs::exists(dir.path() / "labels.csv"));
    // A partial file does not occupy the plain name, so the complete run needs no stamp.
    EXPECT_EQ(save_codes_to_csv(pdf, {"C"}), (dir.path() / "labels.csv").string());
    EXPECT_EQ(read_file(partial), "A\n");
    EXPECT_EQ(read_file(again), "B\n");
}

TEST(CodesCsv, TimeStampedNameTakenInTheSameSecondGetsACounter) {
    TempDir dir;
    // With the plain name taken, the save has to use a stamp.
    write_file(dir.path() / "a.csv", "old\n");
    const auto taken = test::occupy_stamped_names(dir.path(), "a_", "old\n");
    const auto path = fs::path(save_codes_to_csv((dir.path() / "a.pdf").string(), {"new"}));
    const std::string stem = path.stem().string();
    // Several stamps are occupied because the clock may move on before the save; whichever one it
    // meets, the counter starts at 2.
    EXPECT_TRUE(stem == taken[0] + "_2" || stem == taken[1] + "_2" || stem == taken[2] + "_2") << stem;
    EXPECT_EQ(read_file(path), "new\n");
    EXPECT_EQ(read_file(dir.path() / "a.csv"), "old\n");
    for (const auto& t : taken) EXPECT_EQ(read_file(dir.path() / (t + ".csv")), "old\n");
}

TEST(CodesCsv, WritesCodesUnchangedOnePerLine) {
    TempDir dir;
    // The codes are written raw, without CSV quoting, as quotes or escapes would change them.
    const std::vector<std::string> codes = {
        "0104601234567890215a,b\"c'%&/\x1d" "91EE06\x1d" "92tail",  // comma, quote, GS
        "Код;с точкой",
        "0104601234567890215a,b\"c'%&/\x1d" "91EE06\x1d" "92tail",  // repeats are kept
    };
    const auto path = save_codes_to_csv((dir.path() / "x.pdf").string(), codes);
    EXPECT_EQ(read_file(path), codes[0] + "\n" + codes[1] + "\n" + codes[2] + "\n");
    // An empty list still creates a file, of zero length.
    EXPECT_EQ(read_file(save_codes_to_csv((dir.path() / "empty.pdf").string(), {})), "");
}

TEST(CodesCsv, UnwritableFolderFailsWithoutLeftovers) {
    TempDir dir;
    // A regular file standing where the folder should be makes the write fail even for a user whom
    // permissions would not stop.
    write_file(dir.path() / "file", "x");
    EXPECT_THROW(save_codes_to_csv((dir.path() / "file" / "labels.pdf").string(), {"A"}), std::runtime_error);
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"file"});
}

TEST(PdfFolder, ListsPdfFilesOnlySortedByCharacterCode) {
    TempDir dir;
    // The extension matches in any letter case but needs its dot, so "pdf" is left out.
    for (const char* name : {"a.pdf", "B.PDF", "notes.txt", "c.Pdf", "pdf"}) write_file(dir.path() / name, "%PDF-1.4");
    // A folder with a matching name must not be listed.
    fs::create_directory(dir.path() / "x.pdf");
    const auto files = get_pdf_files_in_folder(dir.path().string());
    // Capital B (0x42) sorts before small a (0x61).
    const std::vector<std::string> expected = {(dir.path() / "B.PDF").string(), (dir.path() / "a.pdf").string(),
                                               (dir.path() / "c.Pdf").string()};
    EXPECT_EQ(files, expected);
    // A missing folder, or a path that is a file, gives an empty list and no exception.
    EXPECT_TRUE(get_pdf_files_in_folder((dir.path() / "missing").string()).empty());
    EXPECT_TRUE(get_pdf_files_in_folder((dir.path() / "a.pdf").string()).empty());
}

}  // namespace
}  // namespace orvalis::recognition

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/files.hpp"
#include "support/test_support.hpp"

namespace orvalis::common {
namespace {
namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;

TEST(WriteFileAtomic, ReplacesContentAndLeavesNoTemporaryFile) {
    TempDir dir;
    const fs::path p = dir.path() / "state.json";
    write_file_atomic(p, "first");
    write_file_atomic(p, "second");
    EXPECT_EQ(read_file(p), "second");
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteNewFile, TakesTheFirstFreeCandidateAndNeverReplaces) {
    TempDir dir;
    const auto candidate = [&](int k) { return dir.path() / ("r" + std::to_string(k) + ".csv"); };
    std::ofstream(dir.path() / "r0.csv") << "old0";
    std::ofstream(dir.path() / "r1.csv") << "old1";
    EXPECT_EQ(write_new_file("new", candidate), dir.path() / "r2.csv");
    EXPECT_EQ(write_new_file("newer", candidate), dir.path() / "r3.csv");
    EXPECT_EQ(read_file(dir.path() / "r0.csv"), "old0");
    EXPECT_EQ(read_file(dir.path() / "r1.csv"), "old1");
    EXPECT_EQ(read_file(dir.path() / "r2.csv"), "new");
    EXPECT_EQ(test::list_names(dir.path()).size(), 4u);
}

TEST(WriteFiles, FailureNamesThePathAndLeavesNothingBehind) {
    TempDir dir;
    std::ofstream(dir.path() / "plain") << "x";
    const fs::path inside_file = dir.path() / "plain" / "out.csv";  // parent is not a folder
    try {
        write_file_atomic(inside_file, "data");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(inside_file.string()), std::string::npos) << e.what();
    }
    EXPECT_THROW(write_new_file("data", [&](int) { return inside_file; }), std::runtime_error);
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"plain"});
}

}  // namespace
}  // namespace orvalis::common

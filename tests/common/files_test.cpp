/*
 * Runs the file writers, the name fitting and the reader against real folders and checks what is
 * left on disk. Tests that touch the disk work in a TempDir of their own, and several compare the
 * folder's listing as well as the contents, so a forgotten temporary file fails them as surely as
 * wrong text. Name fitting is checked on strings alone. cyrillic() supplies names whose byte and
 * letter counts differ, is_utf8_whole() judges where they were cut, and age() back-dates files so
 * that the sweep of old temporary files can be tested without waiting.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // The listing must be exactly this one name: a temporary file left by either write would show
    // up as a second entry.
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"state.json"});
}

TEST(WriteNewFile, TakesTheFirstFreeCandidateAndNeverReplaces) {
    TempDir dir;
    // Maps an attempt number to a path, so 2 gives r2.csv. The writer sees names only through this
    // function.
    const auto candidate = [&](int k) { return dir.path() / ("r" + std::to_string(k) + ".csv"); };
    std::ofstream(dir.path() / "r0.csv") << "old0";
    std::ofstream(dir.path() / "r1.csv") << "old1";
    // r0 and r1 are taken, so the first call lands on r2. That file then counts as taken for the
    // second call, which moves on to r3.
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
    // Going through a regular file as if it were a folder makes the system refuse the path,
    // whatever rights the test runs with.
    const fs::path inside_file = dir.path() / "plain" / "out.csv";  // parent is not a folder
    try {
        write_file_atomic(inside_file, "data");
        FAIL() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(inside_file.string()), std::string::npos) << e.what();
    }
    // The candidate gives the same path for every number, so a search that treated this failure as
    // a taken name would never find a free one. The error has to end the search.
    EXPECT_THROW(write_new_file("data", [&](int) { return inside_file; }), std::runtime_error);
    EXPECT_EQ(test::list_names(dir.path()), std::vector<std::string>{"plain"});
}

// `n` Cyrillic letters: two bytes each in UTF-8.
std::string cyrillic(int n) {
    std::string s;
    // Two different letters alternate, starting with ы: n = 3 gives ыжы, which is 6 bytes. An even
    // byte count is therefore a letter boundary and an odd one falls inside a letter.
    for (int i = 0; i < n; ++i) s += (i % 2 ? "ж" : "ы");
    return s;
}

// Walks the bytes while counting the continuation bytes still owed. For ж (D0 B6) the first byte
// sets need to 1 and the second brings it back to 0. A string cut after D0 ends with need at 1 and
// is reported as broken.
bool is_utf8_whole(const std::string& s) {
    // no continuation byte right after the cut: the last character is complete
    int need = 0;
    for (unsigned char c : s) {
        if (need > 0) {
            // Continuation bytes have the form 10xxxxxx, so the top two bits are masked out and
            // compared with 10.
            if ((c & 0xC0) != 0x80) return false;
            --need;
        } else if (c >= 0xC0) {
            // The lead byte tells how many bytes follow: from F0 three, from E0 two, below that
            // one.
            need = c >= 0xE0 ? (c >= 0xF0 ? 3 : 2) : 1;
        } else if (c >= 0x80) {
            // A continuation byte with no lead byte before it means the text was cut in the middle
            // of a character at its front.
            return false;
        }
    }
    return need == 0;
}

TEST(WriteFiles, TemporaryNamesAreShortWhateverTheTarget) {
    // A 255-byte name (the most a file system takes) is written whole; the
    // temporary file beside it never has a longer name than its fixed one.
    TempDir dir;
    const fs::path target = dir.path() / (cyrillic(125) + ".json");  // 250 + 5 bytes
    // Guards the premise of the test: with a shorter name the write would succeed even if the
    // temporary name were built from the target's name.
    ASSERT_EQ(target.filename().string().size(), 255u);
    write_file_atomic(target, "long");
    EXPECT_EQ(read_file(target), "long");
    const fs::path csv = dir.path() / (cyrillic(125) + ".csv");
    // 250 + 4 bytes is 254, which still fits, so the name must come back without any shortening.
    EXPECT_EQ(write_new_output(dir.path(), cyrillic(125), ".csv", "codes\n"), csv);
    EXPECT_EQ(test::list_names(dir.path()).size(), 2u);  // nothing else left behind
}

// The tail is kept whole and the stem gives way. In cyrillic_odd_room the tail takes 20 bytes and
// leaves 235, but 117 two-byte letters use 234, so the result is 254 bytes rather than 255. With
// "№" at three bytes each and a limit of 11, ".csv" leaves 7, which holds two characters. An empty
// result means that no name can be made: a tail of 254 bytes leaves one byte, too few for ж. An
// empty stem is not such a failure and yields the tail alone.
TEST(WriteFiles, FileNameFitsTheLimitCutAtACharacterBoundary) {
    const struct {
        const char* name;
        std::string stem, tail;
        std::size_t max;
        std::string want;
    } cases[] = {
        {"fits", "labels", ".csv", 255, "labels.csv"},
        {"ascii_cut", std::string(300, 'a'), "_duplicates.csv", 255, std::string(240, 'a') + "_duplicates.csv"},
        {"cyrillic_even_cut", cyrillic(125), "_duplicates.csv", 255, cyrillic(120) + "_duplicates.csv"},
        {"cyrillic_odd_room", cyrillic(125), "_20260101_101010.csv", 255, cyrillic(117) + "_20260101_101010.csv"},
        {"three_byte_chars", "№№№№", ".csv", 11, "№№.csv"},
        {"tail_alone_too_long", "x", std::string(255, 't'), 255, ""},
        {"no_room_for_any_character", "ж", std::string(254, 't'), 255, ""},
        {"empty_stem", "", ".csv", 255, ".csv"},
    };
    for (const auto& c : cases) {
        const std::string got = fit_file_name(c.stem, c.tail, c.max);
        EXPECT_EQ(got, c.want) << c.name;
        // The limit is a ceiling in bytes, not an exact size, because a cut at a character
        // boundary may leave a few bytes unused.
        EXPECT_LE(got.size(), c.max) << c.name;
        EXPECT_TRUE(is_utf8_whole(got)) << c.name;
    }
}

TEST(WriteFiles, OutputsNeverReplaceAndLongNamesAreShortenedToFit) {
    TempDir dir;
    // 250 + 15 bytes: too long as it is; the stem is cut, the ending stays whole.
    const fs::path first = write_new_output(dir.path(), cyrillic(125), "_duplicates.csv", "one");
    EXPECT_EQ(first.filename().string(), cyrillic(120) + "_duplicates.csv");
    EXPECT_EQ(read_file(first), "one");

    const fs::path plain = dir.path() / "labels_duplicates.csv";
    // The plain name is occupied by a file from elsewhere, which forces the next output onto a
    // name with a date and time.
    test::write_file(plain, "unrelated");
    const fs::path second = write_new_output(dir.path(), "labels", "_duplicates.csv", "report");
    EXPECT_EQ(read_file(plain), "unrelated");
    EXPECT_TRUE(std::regex_match(second.filename().string(), std::regex(R"(labels_duplicates_\d{8}_\d{6}\.csv)")))
        << second;
    EXPECT_EQ(read_file(second), "report");
    const fs::path third = write_new_output(dir.path(), "labels", "_duplicates.csv", "again");
    // Both calls can fall within the same second, so the time in the name is not enough to tell
    // the two outputs apart.
    EXPECT_NE(third, second);
    EXPECT_EQ(read_file(second), "report");
    // The four are the shortened name, the unrelated file and the two later outputs.
    EXPECT_EQ(test::list_names(dir.path()).size(), 4u);
}

TEST(WriteFiles, FailuresAreToldInRussianAndNameTheFile) {
    TempDir dir;
    const struct {
        const char* name;
        fs::path target;
        const char* reason;
    } cases[] = {
        {"name_too_long", dir.path() / (cyrillic(130) + ".bak"), "слишком длинное имя файла или путь"},
        {"missing_folder", dir.path() / "missing" / "out.csv", "папка не найдена"},
    };
    for (const auto& c : cases) {
        try {
            write_file_atomic(c.target, "data");
            // ADD_FAILURE records the miss and lets the loop go on to the next case, where FAIL
            // would leave the test.
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()), "Не удалось записать файл " + c.target.string() + ": " + c.reason)
                << c.name;
        }
    }
    // An ending with no room left for the stem is refused with the same clear words.
    try {
        // The tail alone is 264 bytes, so even dropping the whole stem would not make the name
        // fit.
        write_new_output(dir.path(), "ж", std::string(260, 't') + ".csv", "data");
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("слишком длинное имя файла"), std::string::npos) << e.what();
    }
    // A refused write must not create the missing folder or leave a temporary file.
    EXPECT_TRUE(test::list_names(dir.path()).empty());
}

// ---- stale temporary files ---------------------------------------------------------

void age(const fs::path& p, std::chrono::hours by) {
    // The first entry is the access time, which UTIME_OMIT leaves alone; the second is the
    // modification time, moved back from now by the given hours.
    const struct timespec times[2] = {{0, UTIME_OMIT}, {std::time(nullptr) - std::chrono::seconds(by).count(), 0}};
    // AT_SYMLINK_NOFOLLOW dates the link itself. Without it the link case would age victim.txt and
    // the link would still look fresh.
    ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << p;
}

// A file is swept only if its name has the exact form, it is a regular file, it is old enough and
// nobody holds its lock. Apart from old_temp, each case breaks at least one of these conditions,
// so a check that is lost shows up under the name of its case.
TEST(StaleTempFiles, OnlyOurOldUnlockedFilesGo) {
    TempDir dir;
    const fs::path d = dir.path();
    const std::string ours = ".orvalis-0123456789abcdef.tmp";
    const std::string ours2 = ".orvalis-fedcba9876543210.tmp";
    test::write_file(d / "victim.txt", "keep me");
    struct Case {
        const char* name;
        std::string file;
        // Returns void because the fifo case uses ASSERT_EQ, which leaves the function with a bare
        // return.
        std::function<void(const fs::path&)> make;
        bool old;
        bool named_ours;  // the name has the temporary files' form
        bool removed;
    };
    const auto plain = [](const fs::path& p) { test::write_file(p, "partial"); };
    const std::vector<Case> cases = {
        {"old_temp", ours, plain, true, true, true},
        {"fresh_temp", ".orvalis-00000000000000aa.tmp", plain, false, true, false},
        {"upper_case_digits", ".orvalis-0123456789ABCDEF.tmp", plain, true, false, false},
        {"short_digits", ".orvalis-0123456789abcde.tmp", plain, true, false, false},
        {"no_leading_dot", "orvalis-0123456789abcdef.tmp", plain, true, false, false},
        {"longer_name", ".orvalis-0123456789abcdef.tmp.bak", plain, true, false, false},
        {"users_file", "labels.csv", plain, true, false, false},
        {"old_style_temp", ".labels.csv.tmp-123-0badf00d", plain, true, false, false},
        {"link_to_users_file", ".orvalis-1111111111111111.tmp",
         [&](const fs::path& p) { fs::create_symlink(d / "victim.txt", p); }, true, true, false},
        {"folder", ".orvalis-2222222222222222.tmp", [](const fs::path& p) { fs::create_directory(p); }, true, true, false},
        {"fifo", ".orvalis-3333333333333333.tmp", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         true, true, false},
        {"locked_by_a_writer", ours2, plain, true, true, false},
    };
    for (const auto& c : cases) {
        c.make(d / c.file);
        // One hour past the limit keeps the case clear of the boundary. It must run after make,
        // since creating or writing a file sets its time to now.
        if (c.old) age(d / c.file, STALE_TEMP_AGE + std::chrono::hours(1));
        EXPECT_EQ(is_temp_file_name(c.file), c.named_ours) << c.name;
    }
    // A writer still holds its (old) temporary file.
    const int held = ::open((d / ours2).c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    write_file_atomic(d / "out.csv", "fresh");  // writing into the folder sweeps it
    ::close(held);
    for (const auto& c : cases) {
        std::error_code ec;
        // symlink_status looks at the entry itself. Following the link would report on victim.txt
        // instead.
        EXPECT_EQ(!fs::exists(fs::symlink_status(d / c.file, ec)), c.removed) << c.name;
    }
    EXPECT_EQ(read_file(d / "victim.txt"), "keep me");
    EXPECT_EQ(read_file(d / "out.csv"), "fresh");
    // Once the writer let go, its file goes on the next sweep.
    EXPECT_EQ(remove_stale_temp_files(d), 1);
    EXPECT_FALSE(fs::exists(d / ours2));
}

// ---- reading ------------------------------------------------------------------------

TEST(ReadRegularFile, RefusesWhatIsNotAFileAndOverlongLines) {
    TempDir dir;
    const fs::path d = dir.path();
    const std::size_t limit = 64 * 1024;
    ASSERT_EQ(::mkfifo((d / "pipe").c_str(), 0600), 0);
    fs::create_directory(d / "folder");
    test::write_file(d / "ok.csv", "A\r\nB\rC\n" + std::string(limit, 'x') + "\n");
    test::write_file(d / "long_lf.csv", "A\nB\n" + std::string(limit + 1, 'x') + "\nD\n");
    test::write_file(d / "long_crlf.csv", "A\r\nB\r\n\r\n" + std::string(limit + 1, 'x'));
    test::write_file(d / "long_cr.csv", "A\rB\r" + std::string(limit + 1, 'x'));
    fs::create_symlink(d / "ok.csv", d / "link.csv");
    const struct {
        const char* name;
        fs::path path;
        std::string error;  // "" when read
    } cases[] = {
        {"regular", d / "ok.csv", ""},
        {"link_to_regular", d / "link.csv", ""},
        {"fifo_without_writer", d / "pipe", "это не обычный файл (канал, устройство или сокет)"},
        {"endless_device", "/dev/zero", "это не обычный файл (канал, устройство или сокет)"},
        {"folder", d / "folder", "это папка, а не файл"},
        {"missing", d / "missing.csv", "файл не найден"},
        {"long_line_lf", d / "long_lf.csv", "строка 3 длиннее 64 КиБ — таких длинных кодов не бывает, файл не прочитан"},
        {"long_line_crlf", d / "long_crlf.csv", "строка 4 длиннее 64 КиБ — таких длинных кодов не бывает, файл не прочитан"},
        {"long_line_cr", d / "long_cr.csv", "строка 3 длиннее 64 КиБ — таких длинных кодов не бывает, файл не прочитан"},
    };
    for (const auto& c : cases) {
        const auto started = std::chrono::steady_clock::now();
        try {
            const std::string text = read_regular_file(c.path, limit);
            // Reaching this point with an expected error fails here, and an unexpected exception
            // fails in the handler, so neither outcome can slip by.
            EXPECT_EQ(c.error, "") << c.name;
            EXPECT_EQ(text, read_file(d / "ok.csv")) << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(e.what(), c.error) << c.name;
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << c.name;
    }
}

}  // namespace
}  // namespace orvalis::common

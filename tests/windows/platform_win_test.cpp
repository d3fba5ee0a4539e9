// The core's Windows files under Wine: safe file writing and reading
// (files_win.cpp), a heap of one's own and the processors the process may
// use (platform_win.cpp), lower-casing by
// the system (text_case_win.cpp) and the
// scanner's COM port (serial_port_win.cpp, on a pseudo-terminal pair that
// scripts/test-windows maps to a COM port).
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <thread>

#include "common/files.hpp"
#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "devices/serial_port.hpp"
#include "telemetry/machine.hpp"

namespace orvalis {
namespace {
namespace fs = std::filesystem;

// A folder of its own under the temporary folder, removed with the fixture.
class TempDir : public ::testing::Test {
protected:
    void SetUp() override {
        std::random_device rd;
        // Two random draws in the name keep parallel or repeated runs apart, so entries() counts
        // only what the current test created.
        dir_ = fs::temp_directory_path() / ("orvalis-platform-" + std::to_string(rd()) + "-" + std::to_string(rd()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // The error_code overload reports a failed removal through `ec` instead of throwing out of
        // the teardown.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    static std::string content(const fs::path& p) {
        // Binary mode matters here: in text mode the Windows runtime would turn "\r\n" into "\n",
        // and the comparisons of written bytes would not see the difference.
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Counts files and folders directly inside dir_, without descending, so a leftover temporary
    // file shows up as one entry too many.
    int entries() const { return static_cast<int>(std::distance(fs::directory_iterator(dir_), fs::directory_iterator())); }
    fs::path dir_;
};

using WinFiles = TempDir;

TEST_F(WinFiles, AtomicWriteReplacesAndLeavesNoTemporaryFile) {
    // The u8 literal makes the path from UTF-8 whatever the system's code page is; a Cyrillic name
    // also exercises the wide-character file calls.
    const fs::path target = dir_ / fs::path(u8"коды.csv");
    common::write_file_atomic(target, "first");
    // The second write goes to an existing target; its "\r\n" shows that the text arrives byte for
    // byte.
    common::write_file_atomic(target, "second\r\n");
    EXPECT_EQ(content(target), "second\r\n");
    EXPECT_EQ(entries(), 1);
}

TEST_F(WinFiles, NewFileTakesTheFirstFreeNameAndNeverReplaces) {
    // The temporary stream closes at the end of this statement, so a_0.csv is complete and
    // unlocked before the next call.
    std::ofstream(dir_ / "a_0.csv") << "mine";
    // The callback turns the attempt number into a candidate path. With k = 0 the name a_0.csv is
    // taken, so k = 1 gives a_1.csv, which is also the path returned.
    const fs::path written = common::write_new_file("new", [&](int k) { return dir_ / ("a_" + std::to_string(k) + ".csv"); });
    EXPECT_EQ(written, dir_ / "a_1.csv");
    EXPECT_EQ(content(dir_ / "a_0.csv"), "mine");
    EXPECT_EQ(content(written), "new");
    EXPECT_EQ(entries(), 2);
}

TEST_F(WinFiles, OutputBesideAnExistingOneGetsATimeStamp) {
    const fs::path first = common::write_new_output(dir_, "labels", ".csv", "1");
    const fs::path second = common::write_new_output(dir_, "labels", ".csv", "2");
    EXPECT_EQ(first.filename(), "labels.csv");
    EXPECT_NE(second, first);
    // The stamp depends on the clock, so only the part before it can be compared.
    EXPECT_TRUE(second.filename().string().starts_with("labels_")) << second;
    EXPECT_EQ(content(first), "1");
    EXPECT_EQ(content(second), "2");
}

TEST_F(WinFiles, WritingIntoAMissingFolderFailsInRussianNamingTheFile) {
    const fs::path target = dir_ / "missing" / "out.csv";
    try {
        common::write_file_atomic(target, "x");
        FAIL() << "no failure";
    } catch (const std::runtime_error& e) {
        const std::string what = e.what();
        EXPECT_NE(what.find("Не удалось записать файл"), std::string::npos) << what;
        EXPECT_NE(what.find("out.csv"), std::string::npos) << what;
        EXPECT_NE(what.find("папка не найдена"), std::string::npos) << what;
    }
    // Counts in the parent folder: the failed write has neither created "missing" nor left a
    // temporary file there.
    EXPECT_EQ(entries(), 0);
}

// Sets a file's last-write time `hours` back.
void age(const fs::path& p, int hours) {
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a folder, which one sweep case
    // needs; FILE_WRITE_ATTRIBUTES is enough for SetFileTime.
    const HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    // A FILETIME is two 32-bit halves, so the subtraction goes through a 64-bit integer to carry
    // the borrow between them.
    ULARGE_INTEGER t;
    t.LowPart = now.dwLowDateTime, t.HighPart = now.dwHighDateTime;
    // FILETIME counts steps of 100 ns, ten million to a second: 13 hours are 13 * 3600 *
    // 10,000,000 = 468,000,000,000 steps.
    t.QuadPart -= static_cast<unsigned long long>(hours) * 3600ULL * 10'000'000ULL;
    FILETIME then{t.LowPart, t.HighPart};
    // The two null pointers leave the creation and last-access times as they are.
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &then));
    CloseHandle(h);
}

TEST_F(WinFiles, StaleSweepRemovesOnlyOurOldClosedFiles) {
    struct Case {
        // `hours` is the age given to the entry, `held_open` keeps a handle on it during the
        // sweep, and `removed` is whether it must be gone afterwards.
        const char* name;
        int hours;
        bool folder;
        bool held_open;
        bool removed;
    };
    const Case cases[] = {
        {".orvalis-0123456789abcdef.tmp", 13, false, false, true},   // ours, old, closed
        {".orvalis-1111111111111111.tmp", 1, false, false, false},   // ours, fresh
        {".orvalis-2222222222222222.tmp", 13, false, true, false},   // ours, old, still being written
        {".orvalis-3333333333333333.tmp", 13, true, false, false},   // a folder of that name
        {".orvalis-4444444444444444.TMP", 13, false, false, false},  // not our name
        {"notes.tmp", 13, false, false, false},
    };
    HANDLE held = INVALID_HANDLE_VALUE;
    for (const Case& c : cases) {
        const fs::path p = dir_ / c.name;
        if (c.folder)
            fs::create_directory(p);
        else
            std::ofstream(p) << "x";
        // Ageing comes after the content is written, because writing would set the last-write time
        // to the present again.
        age(p, c.hours);
        // Share mode 0 refuses other opens for reading, writing or deleting, as a writer still at
        // work would. Only one case asks for it, so a single handle variable is enough.
        if (c.held_open) held = CreateFileW(p.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(common::remove_stale_temp_files(dir_), 1);
    // Released before the fixture removes the folder, since a file held without sharing cannot be
    // deleted.
    CloseHandle(held);
    for (const Case& c : cases) EXPECT_EQ(!fs::exists(dir_ / c.name), c.removed) << c.name;
}

TEST_F(WinFiles, ReadingRefusesFoldersAndOverlongLines) {
    struct Case {
        const char* name;
        std::string text;  // empty: a folder
        const char* error;  // nullptr: read
    };
    const std::string long_line(5000, 'A');
    const Case cases[] = {
        {"ok.csv", "a\r\nb\rc\n", nullptr},
        {"folder", "", "это папка, а не файл"},
        {"long.csv", "a\r\nb\r\n" + long_line + "\n", "строка 3 длиннее 4 КиБ"},
        {"missing.csv", "-", "файл не найден"},
    };
    for (const Case& c : cases) {
        const fs::path p = dir_ / c.name;
        // An empty text makes a folder, "-" makes nothing so that the path is missing, and
        // anything else becomes the file's bytes.
        if (c.text.empty())
            fs::create_directory(p);
        else if (c.text != "-")
            std::ofstream(p, std::ios::binary) << c.text;
        if (!c.error) {
            // The "ok.csv" text mixes "\r\n", a lone "\r" and "\n"; reading must return all of
            // them unchanged.
            EXPECT_EQ(common::read_regular_file(p, 4096), c.text) << c.name;
            continue;
        }
        try {
            common::read_regular_file(p, 4096);
            ADD_FAILURE() << c.name << ": read";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << c.name << ": " << e.what();
        }
    }
}

TEST(WinTextCase, LowerCasesEveryScriptLikeOtherSystems) {
    struct Case {
        const char* in;
        const char* out;
    };
    // The word-final capital sigma becomes σ, not ς, so the mapping goes by character and not by
    // position in the word. The last literal is split after \x1d because the digits 9 and 3 would
    // otherwise be read as part of the hex escape.
    const Case cases[] = {
        {"ABC xyz 123", "abc xyz 123"},
        {"ПРИВЕТ Мир Ё", "привет мир ё"},
        {"ÄÖÜ Ÿ ΣΑΣ", "äöü ÿ σασ"},
        {"", ""},
        {"0104600439931256215'g(\x1d" "93TZBR", "0104600439931256215'g(\x1d" "93tzbr"},
    };
    for (const Case& c : cases) EXPECT_EQ(common::lower_case(c.in), c.out) << c.in;
}

// What a failed print, a registry call or a COM port shows: the system's own
// words, one line, no full stop; a code the system has no words for by number.
TEST(WinErrors, TheSystemsOwnWordsForAnErrorCode) {
    for (const unsigned long code : {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_INVALID_PRINTER_NAME}) {
        const std::string text = common::windows_error_text(code);
        EXPECT_FALSE(text.empty()) << code;
        // The numbered form is the fallback, so getting it for a well-known code would mean that
        // the system's message was not found.
        EXPECT_NE(text, "ошибка Windows " + std::to_string(code)) << "the system has words for " << code;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
        EXPECT_NE(text.back(), '.') << text;
    }
    // Bit 29 of this code is set, which Windows reserves for application-defined errors, so the
    // fallback with the decimal number 536919791 is expected.
    EXPECT_EQ(common::windows_error_text(0x2000BEEF), "ошибка Windows " + std::to_string(0x2000BEEFul));
}

// The heap a PDF document's library allocates from: what MuPDF asks of
// malloc, realloc and free, with blocks larger than the part the heap keeps.
TEST(WinPrivateHeap, AllocatesGrowsKeepingTheContentsAndFrees) {
    common::PrivateHeap heap;
    // Size 0 must also give a usable non-null block, because the next step grows it; the largest
    // size is 3 MiB.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{64} << 10,
                                   std::size_t{3} << 20}) {
        auto* block = static_cast<unsigned char*>(heap.allocate(size));
        ASSERT_NE(block, nullptr) << size;
        // As 7 is odd, the byte pattern repeats only after 256 steps, so contents shifted by a
        // smaller distance would not match.
        for (std::size_t i = 0; i < size; ++i) block[i] = static_cast<unsigned char>(i * 7);
        // The added 16 makes even the empty block grow, from 0 to 16 bytes.
        const std::size_t larger = 2 * size + 16;
        auto* grown = static_cast<unsigned char*>(heap.reallocate(block, larger));
        ASSERT_NE(grown, nullptr) << size;
        // Counts the matching bytes from the start, so a failure shows where the first lost byte
        // is.
        std::size_t kept = 0;
        while (kept < size && grown[kept] == static_cast<unsigned char>(kept * 7)) ++kept;
        EXPECT_EQ(kept, size);
        grown[larger - 1] = 1;  // all of it can be written
        // Only the new pointer is released: a successful reallocate has taken over the old block.
        heap.release(grown);
    }
    void* fresh = heap.reallocate(nullptr, 100);  // realloc of nothing allocates
    ASSERT_NE(fresh, nullptr);
    heap.release(fresh);
    heap.release(nullptr);
}

// A process kept to some processors counts only those.
TEST(WinPlatform, UsableCoresAreThoseTheProcessMayRunOn) {
    DWORD_PTR process = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &process, &system));
    const int all = common::usable_cores();
    EXPECT_GE(all, 1);
    // Adding one to the complement gives the two's complement, and the AND keeps just the lowest
    // set bit: 0b1100 becomes 0b0100, a single processor the process already had.
    const DWORD_PTR lowest = process & (~process + 1);
    if (!SetProcessAffinityMask(GetCurrentProcess(), lowest)) GTEST_SKIP() << "the system keeps the processors";
    EXPECT_EQ(common::usable_cores(), 1);
    // Gives the processors back, as the mask belongs to the whole process and would also limit the
    // tests that run later.
    ASSERT_TRUE(SetProcessAffinityMask(GetCurrentProcess(), process));
    EXPECT_EQ(common::usable_cores(), all);
}

TEST(WinMachine, TellsTheSystemsNameVersionAndZone) {
    wchar_t name[256];
    // On input the buffer's size in characters, on success the length of the name without its
    // terminator, which the loop below relies on.
    DWORD size = 256;
    ASSERT_TRUE(GetComputerNameExW(ComputerNameDnsHostname, name, &size));
    std::string expected;
    for (DWORD i = 0; i < size; ++i) expected += static_cast<char>(name[i]);  // host names are ASCII
    EXPECT_EQ(telemetry::machine::host_name(), expected);

    const std::string os = telemetry::machine::os_description();
    EXPECT_TRUE(os.starts_with("Windows ")) << os;
    EXPECT_NE(os.find('.'), std::string::npos) << os;

    TIME_ZONE_INFORMATION zone{};
    ASSERT_NE(GetTimeZoneInformation(&zone), TIME_ZONE_ID_INVALID);
    const auto offsets = telemetry::machine::local_zone_offsets();
    ASSERT_TRUE(offsets);
    // Windows defines UTC as local time plus the bias, in minutes, hence the minus sign: a Bias of
    // -180 with a StandardBias of 0 gives 3.0 hours.
    EXPECT_DOUBLE_EQ(offsets->standard_hours, -(zone.Bias + zone.StandardBias) / 60.0);

    // An adapter's address, when the system lists one, is never zero.
    if (const auto mac = telemetry::machine::hardware_address()) EXPECT_NE(*mac, 0u);
}

// The COM port that scripts/test-windows maps to one end of a pseudo-terminal
// pair (ORVALIS_TEST_COM), and the other end as Wine sees it (ORVALIS_TEST_COM_PEER).
TEST(WinSerialPort, ReadsWhatThePeerWritesAndTimesOutOtherwise) {
    const char* com = std::getenv("ORVALIS_TEST_COM");
    const char* peer = std::getenv("ORVALIS_TEST_COM_PEER");
    if (!com || !peer) GTEST_SKIP() << "no COM port mapped (scripts/test-windows maps one)";
    std::string error;
    auto port = devices::serial::open_port(com, 9600, error);
    ASSERT_TRUE(port) << error;

    std::string got;
    // Nothing has been written yet, so the read must give up after its 200 ms and leave `got`
    // empty.
    EXPECT_EQ(port->read(got, 200), devices::serial::Port::Wait::Timeout);
    EXPECT_EQ(got, "");

    const HANDLE writer = CreateFileA(peer, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE) << "peer " << peer << ": " << GetLastError();
    const std::string sent = "0104600439931256\r\nКОД-2\n";
    DWORD written = 0;
    ASSERT_TRUE(WriteFile(writer, sent.data(), static_cast<DWORD>(sent.size()), &written, nullptr));
    CloseHandle(writer);
    // A serial line may deliver the text in pieces, so the loop collects them in `got` until all
    // bytes are there. A timeout between pieces is accepted, a failed read ends the test, and ten
    // seconds bound the whole wait.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline)
        ASSERT_NE(port->read(got, 500), devices::serial::Port::Wait::Failed) << port->error();
    EXPECT_EQ(got, sent);
}

TEST(WinSerialPort, AMissingPortFailsWithTheSystemsReason) {
    std::string error;
    EXPECT_FALSE(devices::serial::open_port("COM250", 9600, error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace orvalis

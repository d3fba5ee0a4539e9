// The file store: what survives a restart, damaged files, unwritable
// folders, and several processes writing at once.
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

#include "state/store_file.hpp"
#include "support/test_support.hpp"
#include "support/unreadable_file.hpp"

namespace orvalis::state {
namespace {
namespace fs = std::filesystem;
using common::Json;
using test::read_file;
using test::TempDir;
using test::write_file;

// The folder is not created here, so the store starts on a path that does not exist yet. TearDown
// runs before the fixture's members are destroyed, so the file backend is replaced before dir_
// removes its files.
class FileStore : public ::testing::Test {
protected:
    void SetUp() override { use_backend(make_file_backend(folder())); }
    void TearDown() override { use_backend(make_memory_backend()); }
    // The two levels under the temporary folder matter to the last test: its helper program is
    // given only dir_.path() and must end up in this same folder for the totals to add up.
    fs::path folder() const { return dir_.path() / "VELDRANE" / "Tessarin"; }
    TempDir dir_;
};

TEST_F(FileStore, ValuesSurviveARestartAndAreStoredAsText) {
    set("ScannerConfig", Json::parse(R"({"port": "COM3", "baudrate": 9600, "auto_connect": true})"));
    set_shared("hwid", "0123456789abcdef");
    use_backend(make_file_backend(folder()));  // a new process, as far as the store can tell
    EXPECT_EQ(get("ScannerConfig")["port"], Json("COM3"));
    EXPECT_EQ(get_shared("hwid"), Json("0123456789abcdef"));
    // Each value is kept as a string that holds its JSON text, so the quotes of a stored string
    // appear escaped inside the file's own quotes.
    EXPECT_EQ(read_file(folder() / "Profile.json"), "{\n  \"hwid\": \"\\\"0123456789abcdef\\\"\"\n}\n");
    const Json file = Json::parse(read_file(folder() / "Orvalis.json"));
    // Json(...) around the raw literal makes a string and does not parse it, so this compares the
    // stored text, spacing included.
    EXPECT_EQ(file["ScannerConfig"], Json(R"({"port": "COM3", "baudrate": 9600, "auto_connect": true})"));
}

// Collects what the store tells the program, for the life of the guard.
class ProblemLog {
public:
    ProblemLog() {
        // The handler holds a pointer to this object, so the destructor has to unregister it; a
        // later problem would otherwise be pushed into a dead vector. Problems met earlier may be
        // delivered during this very call.
        set_problem_handler([this](const StoreProblem& p) { problems.push_back(p); });
    }
    ~ProblemLog() { set_problem_handler({}); }
    std::vector<StoreProblem> problems;
};

TEST_F(FileStore, DamagedFileIsSetAsideNotLost) {
    const ProblemLog told;
    set("A", 1);
    fs::create_directories(folder());
    const std::string damaged = "{\"A\": \"1\", \"B\": \"2";  // cut short
    write_file(folder() / "Orvalis.json", damaged);
    ::testing::internal::CaptureStdout();
    // The entry for A is complete in the damaged text, yet nothing is salvaged from it: the file
    // is set aside as a whole.
    EXPECT_TRUE(get("A").is_null());
    const std::string out = ::testing::internal::GetCapturedStdout();
    // rfind with position 0 can match only at the start, so this is a prefix test; the rest of the
    // line is left open.
    EXPECT_EQ(out.rfind("[STATE] Файл хранилища ", 0), 0u) << out;
    // The end of the set-aside name is not fixed, so the file is found by its prefix. There must
    // be exactly one, holding the damaged bytes unchanged.
    std::vector<std::string> aside;
    for (const auto& name : test::list_names(folder()))
        if (name.rfind("Orvalis.json.damaged-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(folder() / aside[0]), damaged);
    set("A", 2);
    // After the damaged file is moved away, the store writes a new one and carries on.
    EXPECT_EQ(get("A"), Json(2));
    ASSERT_EQ(told.problems.size(), 1u);
    EXPECT_EQ(told.problems[0].kind, StoreProblem::Kind::SetAside);
    EXPECT_EQ(told.problems[0].area, Area::Product);
    EXPECT_EQ(told.problems[0].message,
              "Файл настроек Orvalis.json был повреждён и сохранён как " + aside[0] + "; настройки начаты заново.");
}

// What the store may not do to an area whose file exists but cannot be read:
// take it as empty (a backup without its values) or write over it (a start of
// the window replacing launches, counters and print settings).
TEST_F(FileStore, AFileThatCannotBeReadIsNeitherTakenAsEmptyNorWrittenOver) {
    // Each entry makes the file unreadable in its own way, and make returns false where that way
    // does not work in the current environment.
    for (const auto& way : test::unreadable_files()) {
        TempDir dir;
        const fs::path store = dir.path() / "VELDRANE" / "Tessarin", file = store / "Orvalis.json";
        fs::create_directories(store);
        if (!way.make(file)) continue;  // e.g. permissions, for root
        // lstat examines the directory entry itself without opening the file or following a link.
        // The inode, size and modification time are compared at the end: a replaced file would
        // show in the first, a rewrite in place in the others.
        struct stat before {};
        ASSERT_EQ(::lstat(file.c_str(), &before), 0) << way.what;
        use_backend(make_file_backend(store));
        {
            const ProblemLog told;
            ::testing::internal::CaptureStdout();
            EXPECT_EQ(get("PrintConfig", "default"), Json("default")) << way.what;
            EXPECT_EQ(get("Telemetry"), Json(nullptr)) << way.what;
            set("Telemetry", Json::object({{"launches", 1}}));
            // Like the set before it, this must not throw; calls on single values report the
            // failure and go on.
            delete_key("PrintConfig");
            EXPECT_TRUE(list_keys().empty()) << way.what;
            // Calls on the whole store do throw, because their caller has to know that the result
            // would be incomplete.
            EXPECT_THROW(export_all(), StoreError) << way.what;
            EXPECT_THROW(import_all(Json::parse(R"({"product": {"PrintConfig": {}}})")), StoreError) << way.what;
            set_shared("hwid", "0123456789abcdef");  // the other area is not affected
            EXPECT_EQ(get_shared("hwid"), Json("0123456789abcdef")) << way.what;
            const std::string out = ::testing::internal::GetCapturedStdout();
            EXPECT_NE(out.find("[STATE] Не удалось записать Telemetry: файл хранилища " + file.string() +
                               " не читается ("),
                      std::string::npos)
                << way.what << "\n" << out;
            // Told to the program once, however often it was met.
            ASSERT_EQ(told.problems.size(), 1u) << way.what;
            EXPECT_EQ(told.problems[0].kind, StoreProblem::Kind::Unreadable);
            EXPECT_EQ(told.problems[0].area, Area::Product);
            EXPECT_EQ(told.problems[0].message.rfind("Настройки программы не читаются: файл хранилища " + file.string(), 0),
                      0u)
                << told.problems[0].message;
        }
        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0) << way.what;
        EXPECT_EQ(after.st_ino, before.st_ino) << way.what;
        EXPECT_EQ(after.st_size, before.st_size) << way.what;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << way.what;
        // Profile.json comes from the set_shared above. No set-aside copy appears, since an
        // unreadable file is not treated as a damaged one, and no temporary file is left either.
        EXPECT_EQ(test::list_names(store), (std::vector<std::string>{".lock", "Orvalis.json", "Profile.json"}))
            << way.what;
        // The folder of this pass is removed when the loop body ends, before TearDown runs, so the
        // store is swapped out here.
        use_backend(make_memory_backend());
    }
}

TEST_F(FileStore, ProblemsMetBeforeAHandlerReachItAndComeAgainOnlyAfterRecovery) {
    // A directory in the place of the file cannot be read as one, not even by root.
    fs::create_directories(folder() / "Profile.json");
    EXPECT_TRUE(get_shared("hwid").is_null());
    EXPECT_TRUE(get_shared("hwid").is_null());
    ProblemLog told;
    ASSERT_EQ(told.problems.size(), 1u);  // met twice before, told once now
    EXPECT_EQ(told.problems[0].area, Area::Shared);
    // The write fails for the same cause that was already told, so the count stays at one.
    set_shared("hwid", "x");
    EXPECT_EQ(told.problems.size(), 1u);
    // With the directory gone, the next write succeeds, and that recovery arms the report again:
    // the same breakage further down is told a second time, which makes two.
    fs::remove(folder() / "Profile.json");
    set_shared("hwid", "x");
    EXPECT_EQ(get_shared("hwid"), Json("x"));
    fs::remove(folder() / "Profile.json");
    fs::create_directories(folder() / "Profile.json");
    EXPECT_TRUE(get_shared("hwid").is_null());
    EXPECT_EQ(told.problems.size(), 2u);
}

// Lowers the largest file this process may write, so that a write is
// refused even for root (SIGXFSZ ignored: the write fails with EFBIG).
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        getrlimit(RLIMIT_FSIZE, &old_);
        // The default action of SIGXFSZ ends the process, so it must be ignored before the limit
        // drops.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit lower = old_;
        // Only the soft limit is lowered. The hard limit stays, so the destructor may raise the
        // soft one again without privileges.
        lower.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &lower);
    }
    ~FileSizeLimit() {
        // The limit goes back first, so no write can meet the low limit with the signal's old
        // action in force.
        setrlimit(RLIMIT_FSIZE, &old_);
        std::signal(SIGXFSZ, old_handler_);
    }

private:
    rlimit old_{};
    void (*old_handler_)(int);
};

TEST_F(FileStore, AnImportTheStoreRefusesLeavesItAsItWas) {
    // 20,000 bytes exceed the 4,096 allowed below, while the small values used elsewhere in this
    // test fit.
    const std::string big(20000, 'x');
    const Json small_product = {{"PrintConfig", {{"enabled", false}}}, {"New", "small"}};
    // The cases fail at different points. In the first the product file itself is too large. In
    // the second the product fits and only the shared file is too large, so the product has to be
    // put back. In the third nothing is limited, but Profile.json is a directory.
    const struct {
        const char* what;
        Json blob;
        bool limit_file_size;  // files over 4 KiB cannot be written
        bool shared_is_a_folder;
    } cases[] = {
        {"product refused", {{"product", {{"PrintConfig", {{"enabled", false}}}, {"New", big}}}, {"shared", {{"hwid", "x"}}}},
         true, false},
        {"shared refused after the product was written", {{"product", small_product}, {"shared", {{"Big", big}}}}, true,
         false},
        {"shared profile cannot be read", {{"product", small_product}, {"shared", {{"hwid", "x"}}}}, false, true},
    };
    for (const auto& c : cases) {
        use_backend(make_file_backend(folder()));
        set("PrintConfig", Json::parse(R"({"enabled": true, "printer_name": "Zebra"})"));
        set("Telemetry", Json::parse(R"({"launches": 7})"));
        if (c.shared_is_a_folder) fs::create_directories(folder() / "Profile.json");
        // Taken after the directory for the third case is made, so it belongs to the expected
        // names.
        const std::string product_before = read_file(folder() / "Orvalis.json");
        const auto names_before = test::list_names(folder());
        std::string error;
        {
            // Applies the limit only to the cases that ask for it, and lifts it at the end of this
            // block, because it would also hit other files the process writes, such as redirected
            // test output.
            std::optional<FileSizeLimit> limit;
            if (c.limit_file_size) limit.emplace(4096);
            try {
                import_all(c.blob);
            } catch (const StoreError& e) {
                error = e.what();
            }
        }
        // Should the import succeed, error stays empty and this prefix test fails, so no separate
        // check for a missing exception is needed.
        EXPECT_EQ(error.rfind("хранилище не приняло резервную копию, ничего не изменено: ", 0), 0u)
            << c.what << ": " << error;
        EXPECT_EQ(read_file(folder() / "Orvalis.json"), product_before) << c.what;
        EXPECT_EQ(test::list_names(folder()), names_before) << c.what;  // no temporary file left
        // Must go before the shared values are read below.
        if (c.shared_is_a_folder) fs::remove(folder() / "Profile.json");
        EXPECT_EQ(get("PrintConfig")["printer_name"], Json("Zebra")) << c.what;
        EXPECT_TRUE(get("New").is_null()) << c.what;
        EXPECT_TRUE(get_shared("hwid").is_null()) << c.what;
        EXPECT_TRUE(get_shared("Big").is_null()) << c.what;
        // Empties the folder, lock file included, so the next case starts from nothing.
        for (const auto& name : test::list_names(folder())) fs::remove_all(folder() / name);
    }
}

TEST_F(FileStore, UnwritableFolderReportsAndKeepsWorking) {
    // A plain file stands where a parent folder is needed, so creating the store's folder fails
    // whatever the user's rights.
    write_file(dir_.path() / "plain", "x");
    use_backend(make_file_backend(dir_.path() / "plain" / "VELDRANE"));
    const ProblemLog told;
    ::testing::internal::CaptureStdout();
    set("PrintConfig", Json::object());
    set("Telemetry", Json::object());
    set_shared("hwid", "x");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[STATE] Не удалось записать PrintConfig: "), std::string::npos) << out;
    EXPECT_NE(out.find("[STATE] Не удалось записать shared hwid: "), std::string::npos) << out;
    // A value that could not be written is not kept in memory either; reading it gives the
    // default.
    EXPECT_EQ(get("PrintConfig", "default"), Json("default"));
    EXPECT_TRUE(list_keys().empty());
    // Three writes failed, two of them in the product area, which is told only once.
    ASSERT_EQ(told.problems.size(), 2u);  // once per area
    EXPECT_EQ(told.problems[0].kind, StoreProblem::Kind::NotWritable);
    EXPECT_EQ(told.problems[0].area, Area::Product);
    EXPECT_EQ(told.problems[0].message.rfind("Настройки программы не сохраняются: ", 0), 0u) << told.problems[0].message;
    EXPECT_EQ(told.problems[1].area, Area::Shared);
}

TEST_F(FileStore, ProcessesAndThreadsNeverLoseAnIncrement) {
    const std::string hammer = ORVALIS_STATE_HAMMER;
    const std::vector<std::string> env = {"ORVALIS_STATE_DIR=" + dir_.path().string(), "ORVALIS_STATE="};
    // Two processes raise a stored number and a usage counter 1,000 times each
    // while two threads of this process raise the stored number too.
    const struct {
        const char* kind;
        const char* key;
    } jobs[] = {{"state", "Counter"}, {"state", "Counter"}, {"telemetry", "scanner_codes_total"},
                {"telemetry", "scanner_codes_total"}};
    test::ProcessResult results[4];
    std::vector<std::thread> threads;
    // run_process gives its result only when the program has ended, so each one gets its own
    // thread to make them overlap. The index is captured by value because the loop changes it, and
    // each thread fills its own element of results, so no lock is needed.
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = test::run_process({hammer, jobs[i].kind, jobs[i].key, "1000"}, env); });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) increment("Counter");
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.err;
    // Two processes add 1,000 each and two threads 250 each: 2,000 + 500 = 2,500. A lower number
    // means that one writer overwrote another's step.
    EXPECT_EQ(get("Counter"), Json(2500));
    const Json record = get("Telemetry");
    // Only the two telemetry processes raise this counter, so it ends at 2 x 1,000, both in the
    // total and under the version.
    EXPECT_EQ(record["counters"]["scanner_codes_total"], Json(2000));
    EXPECT_EQ(record["counters_by_version"]["8.4"]["scanner_codes_total"], Json(2000));
}

}  // namespace
}  // namespace orvalis::state

// Taking over the JSON files of earlier versions.
#include <gtest/gtest.h>

#include <cstdlib>

#include "common/platform.hpp"
#include "state/state.hpp"
#include "state/store_file.hpp"
#include "support/test_support.hpp"

namespace orvalis::state {
namespace {
namespace fs = std::filesystem;
using common::Json;
using test::TempDir;
using test::write_file;

class Legacy : public ::testing::Test {
protected:
    // A new memory store for each test, so that no value taken over in one test is already present
    // in the next.
    void SetUp() override { use_backend(make_memory_backend()); }
    // This file lies beside the test program, outside the temporary folder, so it has to be
    // removed by hand or it would reach the next test. The error code is ignored because most
    // tests never create it.
    void TearDown() override {
        std::error_code ec;
        fs::remove(common::executable_dir() / ".telemetry", ec);
    }
    fs::path old_folder() const { return dir_.path() / "Tessarin" / "orvalis"; }
    // Returns the number of files taken over and hands back what was printed, since the messages
    // are part of what the tests check.
    int purge(std::string* out) {
        ::testing::internal::CaptureStdout();
        const int n = purge_legacy_files();
        *out = ::testing::internal::GetCapturedStdout();
        return n;
    }
    TempDir dir_;
    // Must be declared after dir_, whose path it reads when it is initialised. It points APPDATA
    // at the temporary folder for the length of a test, so a real user's folder is not touched.
    test::ScopedEnv appdata_{"APPDATA", dir_.path().c_str()};
};

TEST_F(Legacy, NothingOldAnywhere) {
    std::string out;
    EXPECT_EQ(purge(&out), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(migrate_legacy_registry(), 0);
}

TEST_F(Legacy, FilesAreTakenOverAndFoldersRemoved) {
    fs::create_directories(old_folder());
    write_file(old_folder() / "print_config.json", R"({"enabled": true, "printer_name": "Старый"})");
    write_file(old_folder() / "scanner_config.json", R"({"port": "COM9"})");
    set("ScannerConfig", Json::parse(R"({"port": "COM1"})"));
    std::string out;
    // Both files count, although the value of scanner_config.json is not used: the store already
    // held one. The old file is done with either way and goes.
    EXPECT_EQ(purge(&out), 2);
    EXPECT_EQ(out, "[STATE] Перенесено в реестр: 2 файлов, %APPDATA%-папка зачищена\n");
    EXPECT_EQ(get("PrintConfig")["printer_name"], Json("Старый"));
    EXPECT_EQ(get("ScannerConfig")["port"], Json("COM1"));  // a stored value is never replaced
    EXPECT_FALSE(fs::exists(old_folder()));
    // The parent folder goes too once it is empty.
    EXPECT_FALSE(fs::exists(dir_.path() / "Tessarin"));
}

TEST_F(Legacy, UnreadableFilesStayForTheNextStart) {
    fs::create_directories(old_folder());
    write_file(old_folder() / "telemetry.json", "not json");
    // Valid JSON behind a UTF-8 byte order mark. The test expects this to fail like the plain text
    // above, and the file to stay.
    write_file(old_folder() / "telemetry_pending.json", "\xEF\xBB\xBF[]");
    write_file(old_folder() / "print_config.json", R"({"enabled": false})");
    std::string out;
    // Files are handled one by one: two failures do not keep print_config.json from being taken
    // over and removed.
    EXPECT_EQ(purge(&out), 1);
    EXPECT_NE(out.find("[STATE] Миграция telemetry.json провалена: "), std::string::npos) << out;
    EXPECT_NE(out.find("[STATE] Миграция telemetry_pending.json провалена: "), std::string::npos) << out;
    EXPECT_TRUE(fs::exists(old_folder() / "telemetry.json"));
    EXPECT_TRUE(fs::exists(old_folder() / "telemetry_pending.json"));
    EXPECT_FALSE(fs::exists(old_folder() / "print_config.json"));
    EXPECT_TRUE(get("Telemetry").is_null());
}

// An old file goes only once the store holds its value: a store that cannot
// be read or written keeps the old copies for the next start.
TEST_F(Legacy, FilesStayWhileTheStoreRefusesThem) {
    const fs::path store = dir_.path() / "store";
    const struct {
        const char* what;
        fs::path backend_folder;
        fs::path spoil;  // made a folder, so that it cannot be read
    } cases[] = {
        {"store file cannot be read", store, store / "Orvalis.json"},
        {"store folder cannot be made", dir_.path() / "plain" / "VELDRANE", {}},
    };
    // A plain file where the second case needs a folder, so that no folder can be created below
    // it.
    write_file(dir_.path() / "plain", "x");
    for (const auto& c : cases) {
        fs::create_directories(old_folder());
        write_file(old_folder() / "print_config.json", R"({"enabled": false})");
        write_file(old_folder() / "scanner_config.json", R"({"port": "COM3"})");
        // Creates a folder under the store file's own name, which makes reading it as a file fail.
        if (!c.spoil.empty()) fs::create_directories(c.spoil);
        use_backend(make_file_backend(c.backend_folder));
        std::string out;
        // Nothing may be counted as taken over, and both old files must still exist: deleting them
        // now would lose the settings.
        EXPECT_EQ(purge(&out), 0) << c.what;
        EXPECT_NE(out.find("[STATE] Миграция print_config.json провалена: хранилище не приняло значение"),
                  std::string::npos)
            << c.what << "\n" << out;
        EXPECT_TRUE(fs::exists(old_folder() / "print_config.json")) << c.what;
        EXPECT_TRUE(fs::exists(old_folder() / "scanner_config.json")) << c.what;
        // Puts the memory store back before the next round, so that no round starts with the
        // broken file store.
        use_backend(make_memory_backend());
    }
}

TEST_F(Legacy, TelemetryFileBesideTheProgram) {
    const fs::path beside = common::executable_dir() / ".telemetry";
    write_file(beside, R"({"launches": 7})");
    std::string out;
    // The old folder is what triggers the search. The same file is taken over in the second half
    // of the test, when nothing but that folder has been added.
    EXPECT_EQ(purge(&out), 0);  // without the old folder it is not looked at
    EXPECT_TRUE(fs::exists(beside));

    fs::create_directories(old_folder());
    EXPECT_EQ(purge(&out), 1);
    EXPECT_EQ(get("Telemetry")["launches"], Json(7));
    EXPECT_FALSE(fs::exists(beside));
}

}  // namespace
}  // namespace orvalis::state

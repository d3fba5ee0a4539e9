// orvalis-cli backup: the settings backup file through real processes on a
// real file store.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "state/store_file.hpp"
#include "support/test_support.hpp"
#include "support/unreadable_file.hpp"

namespace orvalis::test {
namespace {
namespace fs = std::filesystem;
using common::Json;

// Runs the tool's backup export and import as child processes and checks the exit status, the
// printed text and the files left on disk. The tool gets its store folder through the environment,
// and the fixture's open_store points this process at the same files, so a test can prepare values
// before a run and read them back after it. The backend is one setting for the whole process:
// state calls go to the store opened last, so the place of open_store among the steps matters.
ProcessResult backup(const fs::path& store, const std::string& verb, const fs::path& file) {
    return run_process({cli_path(), "backup", verb, file.string()},
                       {"ORVALIS_STATE=", "ORVALIS_STATE_DIR=" + store.string()});
}

// gtest builds a new fixture for each test, so no two tests share dir_. TearDown takes the process
// off the store's files before dir_ is destroyed.
class BackupCli : public ::testing::Test {
protected:
    // Points this process's store at the files of `store`, as the tool sees them.
    void open_store(const fs::path& store) {
        // The two folder levels must be those the tool uses below ORVALIS_STATE_DIR. With others,
        // the check that a refused import left no keys would look at an empty place and pass.
        state::use_backend(state::make_file_backend(store / "VELDRANE" / "Tessarin"));
    }
    void TearDown() override { state::use_backend(state::make_memory_backend()); }
    TempDir dir_;
};

TEST_F(BackupCli, ExportThenImportReproducesEveryValue) {
    const fs::path a = dir_.path() / "a", b = dir_.path() / "b", file = dir_.path() / "backup.json";
    open_store(a);
    // Cyrillic, escaped quotes, null, a nested object and an empty array all make the round trip.
    // Three product keys and one shared key give the 3 and 1 in the import's message.
    state::set("PrintConfig", Json::parse(R"({"enabled": true, "printer_name": "Принтер \"Zebra\"", "template_path": null})"));
    state::set("Telemetry", Json::parse(R"({"schema_version": 2, "launches": 12, "counters": {"scanner_codes_total": 5}})"));
    state::set("TelemetryQueue", Json::array());
    state::set_shared("hwid", "0123456789abcdef");

    const auto exported = backup(a, "export", file);
    ASSERT_EQ(exported.status, 0) << exported.out;
    EXPECT_EQ(exported.out, "✅ Резервная копия: backup.json\n");
    const std::string text = read_file(file);
    // The backend still points at `a`, so export_all reads the values the tool has just exported.
    EXPECT_EQ(text, common::json_backup_text(state::export_all()));
    EXPECT_NE(text.find("Принтер"), std::string::npos);
    EXPECT_NE(text.back(), '\n');

    const auto imported = backup(b, "import", file);
    ASSERT_EQ(imported.status, 0) << imported.out;
    EXPECT_EQ(imported.out, "✅ Восстановлено: 3 ключа продукта + 1 ключ профиля.\n");
    std::vector<std::pair<std::string, std::string>> before, after;
    // Compares the stored text itself, not parsed values. The texts of `a` must be collected
    // before open_store(b) switches the backend; the loops cover only the product area, so hwid is
    // checked separately.
    for (const auto& key : state::list_keys()) before.emplace_back(key, *state::backend().read(state::Area::Product, key));
    open_store(b);
    for (const auto& key : state::list_keys()) after.emplace_back(key, *state::backend().read(state::Area::Product, key));
    EXPECT_EQ(after, before);
    EXPECT_EQ(state::get_shared("hwid"), Json("0123456789abcdef"));
}

TEST_F(BackupCli, MalformedFilesAreRefusedAndWriteNothing) {
    // One flaw each: a byte order mark, an array on top, text or an array where an object belongs,
    // a lone \xE9 byte that is not valid UTF-8, a missing last brace. In shared_array the product
    // part is fine, so writing it before looking at shared would leave the key A behind.
    const struct {
        const char* name;
        std::string content;
    } cases[] = {
        {"bom", "\xEF\xBB\xBF{\"product\": {\"A\": 1}}"},
        {"array", "[{\"product\": {\"A\": 1}}]"},
        {"product_text", "{\"product\": \"A\"}"},
        {"shared_array", "{\"product\": {\"A\": 1}, \"shared\": [1]}"},
        {"not_utf8", "{\"product\": {\"A\": \"caf\xE9\"}}"},
        {"not_json", "{\"product\": {\"A\": 1}"},
    };
    for (const auto& c : cases) {
        const fs::path store = dir_.path() / c.name, file = dir_.path() / (std::string(c.name) + ".json");
        write_file(file, c.content);
        const auto r = backup(store, "import", file);
        EXPECT_EQ(r.status, 2) << c.name << ": " << r.out;
        // rfind from position 0 can match only at the front, so this means "begins with"; the
        // reason that follows is left open.
        EXPECT_EQ(r.out.rfind("❌ Ошибка импорта: ", 0), 0u) << c.name << ": " << r.out;
        open_store(store);
        EXPECT_TRUE(state::list_keys().empty()) << c.name;
    }
    const auto missing = backup(dir_.path() / "m", "import", dir_.path() / "missing.json");
    EXPECT_EQ(missing.status, 2);
    const auto usage = run_process({cli_path(), "backup", "export"});
    EXPECT_EQ(usage.status, 2);
}

// A store file that exists but cannot be read gives no backup (never an
// empty one) and takes no import.
TEST_F(BackupCli, AStoreFileThatCannotBeReadFailsBothWaysAndStaysAsItWas) {
    const fs::path good = dir_.path() / "good.json";
    write_file(good, R"({"product": {"PrintConfig": {"enabled": true}}, "shared": {}})");
    int index = 0;
    for (const auto& way : unreadable_files()) {
        const fs::path store = dir_.path() / ("store" + std::to_string(index++));
        const fs::path folder = store / "VELDRANE" / "Tessarin", file = folder / "Orvalis.json";
        fs::create_directories(folder);
        if (!way.make(file)) continue;  // e.g. permissions, for root
        struct stat before {};
        // lstat describes the entry itself, so a symbolic link would be compared and not its
        // target.
        ASSERT_EQ(::lstat(file.c_str(), &before), 0);
        const fs::path out = store / "backup.json";

        const auto exported = backup(store, "export", out);
        EXPECT_EQ(exported.status, 2) << way.what << ": " << exported.out;
        EXPECT_EQ(exported.out.rfind("❌ Ошибка экспорта: файл хранилища " + file.string() + " не читается (", 0), 0u)
            << way.what << ": " << exported.out;
        EXPECT_FALSE(fs::exists(out)) << way.what;

        const auto imported = backup(store, "import", good);
        EXPECT_EQ(imported.status, 2) << way.what << ": " << imported.out;
        EXPECT_EQ(imported.out.rfind("❌ Ошибка импорта: хранилище не приняло резервную копию, ничего не изменено: "
                                     "файл хранилища " + file.string() + " не читается (", 0),
                  0u)
            << way.what << ": " << imported.out;

        struct stat after {};
        ASSERT_EQ(::lstat(file.c_str(), &after), 0) << way.what;
        // A file written anew and renamed into place would show another inode, even with the same
        // size.
        EXPECT_EQ(after.st_ino, before.st_ino) << way.what;
        EXPECT_EQ(after.st_size, before.st_size) << way.what;
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << way.what;
    }
}

TEST_F(BackupCli, AnImportTheStoreRefusesFailsAndChangesNothing) {
    const fs::path store = dir_.path() / "store", file = dir_.path() / "backup.json";
    const fs::path folder = store / "VELDRANE" / "Tessarin";
    open_store(store);
    state::set("PrintConfig", Json::parse(R"({"enabled": true, "printer_name": "Zebra"})"));
    const std::string before = read_file(folder / "Orvalis.json");
    // A directory under the profile's name keeps a file from taking its place, for root as well.
    // The product part alone could still be written, so Orvalis.json has to stay unchanged because
    // the other half fails.
    fs::create_directories(folder / "Profile.json");  // the shared profile cannot be written
    write_file(file, R"({"product": {"PrintConfig": {"enabled": false}, "New": 1}, "shared": {"hwid": "x"}})");
    const auto r = backup(store, "import", file);
    EXPECT_EQ(r.status, 2) << r.out;
    EXPECT_EQ(r.out.rfind("❌ Ошибка импорта: хранилище не приняло резервную копию, ничего не изменено: ", 0), 0u)
        << r.out;
    EXPECT_EQ(r.out.find("✅"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(folder / "Orvalis.json"), before);
}

// A file-size limit (`ulimit -f`) that the profile's file passes and the
// product's does not, and the other way round: the import fails as on a
// full disk, and neither file nor a temporary one is left changed.
TEST_F(BackupCli, AnImportPastTheFileSizeLimitChangesNothing) {
    Json small = Json::object(), large = Json::object();
    // 400 values of 60 characters make 24000 bytes before the keys are counted, past the limit of
    // 16384; `small` stays far below it.
    for (int i = 0; i < 400; ++i) common::append_new_member(large, "Key" + std::to_string(i), std::string(60, 'x'));
    common::append_new_member(small, "hwid", "0123456789abcdef");
    const struct {
        const char* what;
        Json product, shared;
    } cases[] = {{"the product's file too large", large, small}, {"the profile's file too large", small, large}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path store = dir_.path() / c.what, file = dir_.path() / "backup.json";
        const fs::path folder = store / "VELDRANE" / "Tessarin";
        open_store(store);
        state::set("PrintConfig", Json::parse(R"({"enabled": true, "printer_name": "Zebra"})"));
        state::set_shared("hwid", "fedcba9876543210");
        const std::string product = read_file(folder / "Orvalis.json"), shared = read_file(folder / "Profile.json");
        write_file(file, common::json_backup_text(Json{{"product", c.product}, {"shared", c.shared}}));
        // prlimit limits the tool alone, so this process can still write the large backup file.
        // Writing past the limit raises SIGXFSZ, which ends a process by default, so status 2 with
        // a message needs a tool that outlives the signal.
        const auto r = run_process({"/usr/bin/prlimit", "--fsize=16384", "--", cli_path(), "backup", "import", file.string()},
                                   {"ORVALIS_STATE=", "ORVALIS_STATE_DIR=" + store.string()});
        EXPECT_EQ(r.status, 2) << r.out;
        EXPECT_EQ(r.out.rfind("❌ Ошибка импорта: хранилище не приняло резервную копию, ничего не изменено: ", 0), 0u)
            << r.out;
        EXPECT_EQ(read_file(folder / "Orvalis.json"), product);
        EXPECT_EQ(read_file(folder / "Profile.json"), shared);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename().string());
        // directory_iterator promises no order; sorted, the dot comes before the capitals. A
        // temporary file left behind would be one name too many.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{".lock", "Orvalis.json", "Profile.json"}));
    }
}

TEST_F(BackupCli, ALargeBackupIsRestoredWhole) {
    constexpr int N = 50000;
    const fs::path store = dir_.path() / "store", file = dir_.path() / "backup.json";
    Json product = Json::object();
    for (int i = 0; i < N; ++i) common::append_new_member(product, "Key" + std::to_string(i), Json::object({{"n", i}}));
    write_file(file, common::json_backup_text(Json{{"product", product}, {"shared", Json::object()}}));
    const auto imported = backup(store, "import", file);
    ASSERT_EQ(imported.status, 0) << imported.out;
    EXPECT_EQ(imported.out, "✅ Восстановлено: 50\u202F000 ключей продукта + 0 ключей профиля.\n");
    const auto exported = backup(store, "export", dir_.path() / "again.json");
    ASSERT_EQ(exported.status, 0) << exported.out;
    // Equal bytes need every member back in the same order and layout, which the count in the
    // message alone would not show.
    EXPECT_EQ(read_file(dir_.path() / "again.json"), read_file(file));
}

}  // namespace
}  // namespace orvalis::test

// The file store: what survives a restart, damaged files, unwritable
// folders, and several processes writing at once.
#include <gtest/gtest.h>

#include <thread>

#include "state/store_file.hpp"
#include "support/test_support.hpp"

namespace orvalis::state {
namespace {
namespace fs = std::filesystem;
using common::Json;
using test::read_file;
using test::TempDir;
using test::write_file;

class FileStore : public ::testing::Test {
protected:
    void SetUp() override { use_backend(make_file_backend(folder())); }
    void TearDown() override { use_backend(make_memory_backend()); }
    fs::path folder() const { return dir_.path() / "VELDRANE" / "Tessarin"; }
    TempDir dir_;
};

TEST_F(FileStore, ValuesSurviveARestartAndAreStoredAsText) {
    set("ScannerConfig", Json::parse(R"({"port": "COM3", "baudrate": 9600, "auto_connect": true})"));
    set_shared("hwid", "0123456789abcdef");
    use_backend(make_file_backend(folder()));  // a new process, as far as the store can tell
    EXPECT_EQ(get("ScannerConfig")["port"], Json("COM3"));
    EXPECT_EQ(get_shared("hwid"), Json("0123456789abcdef"));
    EXPECT_EQ(read_file(folder() / "Profile.json"), "{\n  \"hwid\": \"\\\"0123456789abcdef\\\"\"\n}\n");
    const Json file = Json::parse(read_file(folder() / "Orvalis.json"));
    EXPECT_EQ(file["ScannerConfig"], Json(R"({"port": "COM3", "baudrate": 9600, "auto_connect": true})"));
}

TEST_F(FileStore, DamagedFileIsSetAsideNotLost) {
    set("A", 1);
    fs::create_directories(folder());
    const std::string damaged = "{\"A\": \"1\", \"B\": \"2";  // cut short
    write_file(folder() / "Orvalis.json", damaged);
    ::testing::internal::CaptureStdout();
    EXPECT_TRUE(get("A").is_null());
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("[STATE] Файл хранилища ", 0), 0u) << out;
    std::vector<std::string> aside;
    for (const auto& name : test::list_names(folder()))
        if (name.rfind("Orvalis.json.damaged-", 0) == 0) aside.push_back(name);
    ASSERT_EQ(aside.size(), 1u);
    EXPECT_EQ(read_file(folder() / aside[0]), damaged);
    set("A", 2);
    EXPECT_EQ(get("A"), Json(2));
}

TEST_F(FileStore, EntriesThatAreNotTextReadAsTheDefault) {
    fs::create_directories(folder());
    write_file(folder() / "Orvalis.json", R"({"Dword": 5, "Good": "[1, 2]"})");
    EXPECT_EQ(get("Dword", "d"), Json("d"));
    EXPECT_EQ(get("Good"), Json::parse("[1, 2]"));
    const Json snap = export_all();
    EXPECT_TRUE(snap["product"]["Dword"].is_null());
    EXPECT_EQ(list_keys(), (std::vector<std::string>{"Dword", "Good"}));
}

TEST_F(FileStore, UnwritableFolderReportsAndKeepsWorking) {
    write_file(dir_.path() / "plain", "x");
    use_backend(make_file_backend(dir_.path() / "plain" / "VELDRANE"));
    ::testing::internal::CaptureStdout();
    set("PrintConfig", Json::object());
    set_shared("hwid", "x");
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("[STATE] Не удалось записать PrintConfig: "), std::string::npos) << out;
    EXPECT_NE(out.find("[STATE] Не удалось записать shared hwid: "), std::string::npos) << out;
    EXPECT_EQ(get("PrintConfig", "default"), Json("default"));
    EXPECT_TRUE(list_keys().empty());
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
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&, i] { results[i] = test::run_process({hammer, jobs[i].kind, jobs[i].key, "1000"}, env); });
    for (int t = 0; t < 2; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 250; ++i) increment("Counter");
        });
    for (auto& t : threads) t.join();
    for (const auto& r : results) EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(get("Counter"), Json(2500));
    const Json record = get("Telemetry");
    EXPECT_EQ(record["counters"]["scanner_codes_total"], Json(2000));
    EXPECT_EQ(record["counters_by_version"]["8.4"]["scanner_codes_total"], Json(2000));
}

}  // namespace
}  // namespace orvalis::state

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
    test::ProcessResult results[2];
    std::thread a([&] { results[0] = test::run_process({hammer, "Counter", "1000"}, env); });
    std::thread b([&] { results[1] = test::run_process({hammer, "Counter", "1000"}, env); });
    std::vector<std::thread> local;
    for (int t = 0; t < 2; ++t)
        local.emplace_back([] {
            for (int i = 0; i < 250; ++i) increment("Counter");
        });
    a.join();
    b.join();
    for (auto& t : local) t.join();
    EXPECT_EQ(results[0].status, 0) << results[0].err;
    EXPECT_EQ(results[1].status, 0) << results[1].err;
    EXPECT_EQ(get("Counter"), Json(2500));
}

}  // namespace
}  // namespace orvalis::state

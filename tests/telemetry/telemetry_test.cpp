/*
 * Tests the usage record from end to end: how the machine identifier is made and kept, how times
 * and zones are written, and how launches and counters are loaded, migrated, raised and saved.
 * Tests of the record run on the fixture, which installs an empty memory store first; some then
 * switch to a file store to check raises from several threads or processes. A global environment
 * sets the two secrets before the first test, and later tests rely on those values. Many tests are
 * tables: each row is put in the store or passed to a function, and the result is compared with
 * the row's expectation.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "common/platform.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "state/store_file.hpp"
#include "support/test_support.hpp"
#include "telemetry/log.hpp"
#include "telemetry/machine.hpp"
#include "telemetry/security.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {
namespace {
namespace fs = std::filesystem;

// The process-wide deployment settings of this test binary carry known
// secrets, so that the tests can check the tag key is used and that neither
// secret shows up in any output.
constexpr const char* TEST_TAG_KEY = "Tessarin-hwid-tag-key-30bytes!";
constexpr const char* TEST_SIGNING_SECRET = "signing-secret-for-tests-7f3a";

// Registered by the initialiser of a namespace-level variable, thus before main runs the tests.
// The test framework takes ownership of the object, so nothing here may delete it.
class KnownSecrets : public ::testing::Environment {
public:
    // The last argument 1 overwrites values inherited from the caller's environment; without it
    // the fixed tags expected below would depend on the shell that starts the tests.
    void SetUp() override {
        setenv("ORVALIS_HWID_TAG_KEY", TEST_TAG_KEY, 1);
        setenv("ORVALIS_TELEMETRY_SECRET", TEST_SIGNING_SECRET, 1);
    }
};
::testing::Environment* const known_secrets = ::testing::AddGlobalTestEnvironment(new KnownSecrets);

using test::ScopedEnv;

// TZ for the life of the guard.
class ScopedZone {
public:
    // The member is built before the body runs, so tzset already reads the new zone.
    explicit ScopedZone(const char* zone) : env_("TZ", zone) { tzset(); }
    // TZ gets its old value back only when env_ is destroyed, after this body. A tzset call here
    // would still read the guard's zone, so code that needs the old zone again calls tzset once
    // the guard is gone.
    ~ScopedZone() = default;

private:
    ScopedEnv env_;
};

// regex_match must cover the whole text, so 15 or 17 digits, capitals or a trailing newline do not
// pass.
bool is_identifier(const std::string& s) { return std::regex_match(s, std::regex("[0-9a-f]{16}")); }

// Works out the user name the tests expect, separately from the tested code: "/home/ivan/" gives
// "ivan", and "/" gives an empty text, which is how the tests below imitate a user without a
// profile folder.
std::string home_folder_name() {
    std::string home = common::home_dir().string();
    while (!home.empty() && home.back() == '/') home.pop_back();
    // With no slash left, rfind returns npos and adding 1 wraps to 0, so the whole text is
    // returned.
    return home.substr(home.rfind('/') + 1);
}

// Malformed JSON throws, so a typing error in a table fails its test instead of passing as an
// empty value.
Json parsed(const char* text) { return Json::parse(text); }

// Every test starts with an empty store.
class TelemetryTest : public ::testing::Test {
protected:
    // Also drops a file store that an earlier test left installed, whose temporary folder is gone
    // by now.
    void SetUp() override { state::use_backend(state::make_memory_backend()); }
};

// ---- machine identifier ---------------------------------------------------------------

TEST(HardwareAddress, ParsesSixHexGroups) {
    // Both ":" and "-" separate groups, either letter case is read and a final newline is allowed.
    // A zero address parses as 0 here; turning it down is left to the choice of adapter, tested
    // next.
    const struct {
        const char* text;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"02:fc:00:00:00:01\n", 0x02FC00000001ULL},
        {"AA-BB-CC-DD-EE-FF", 0xAABBCCDDEEFFULL},
        {"00:00:00:00:00:00", 0ULL},
        {"02:fc:00:00:00", std::nullopt},                       // too short
        {"80:00:02:08:fe:80:00:00:00:00:00:00", std::nullopt},  // not a 48-bit address
        {"02:fc:00:00:00:0g", std::nullopt},
        {"02.fc.00.00.00.01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::parse_hardware_address(c.text), c.expected) << c.text;
}

// Adapters are tried in order of name, so the same machine gives the same address however the
// system lists them. In the first row "eth0" sorts before "wlan0" and wins though listed second.
// "lo" is passed over by its name, even when its address is not zero.
TEST(HardwareAddress, FirstUsableAdapterInNameOrder) {
    using Adapters = std::vector<std::pair<std::string, std::string>>;
    const struct {
        const char* what;
        Adapters adapters;
        std::optional<std::uint64_t> expected;
    } cases[] = {
        {"name order, not listing order",
         {{"wlan0", "02:00:00:00:00:02\n"}, {"eth0", "02:00:00:00:00:01\n"}},
         0x020000000001ULL},
        {"loopback and zero addresses skipped",
         {{"dummy0", "00:00:00:00:00:00"}, {"lo", "00:00:00:00:00:00"}, {"wlan0", "02:00:00:00:00:02"}},
         0x020000000002ULL},
        {"a loopback with an address is still skipped", {{"lo", "02:00:00:00:00:09"}}, std::nullopt},
        {"unparsable address skipped", {{"a", "none"}, {"b", "02:00:00:00:00:03"}}, 0x020000000003ULL},
        {"nothing usable", {{"lo", "00:00:00:00:00:00"}}, std::nullopt},
        {"no adapters", {}, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(machine::pick_hardware_address(c.adapters), c.expected) << c.what;
}

// The address enters the text as a plain decimal number: 0x02FC00000001 is 3281355014145. The
// identifier is the first 16 hex digits of the SHA-256 of that text, so a change to the
// separators, the number format or the order of the parts would give existing machines new
// identifiers.
TEST(HwidDerivation, DecimalMacHostAndFolderHashedToSixteenHex) {
    EXPECT_EQ(hwid_source_text(0x02FC00000001ULL, "buildhost", "ivan"), "3281355014145:buildhost:ivan");
    EXPECT_EQ(hwid_source_text(0x000000000001ULL, "h", "u"), "1:h:u");  // no leading zeros
    EXPECT_EQ(derive_hwid("3281355014145:buildhost:ivan"), "c0cb8b4e493d42ec");
    // 281474976710655 is the largest 48-bit address; host and folder names outside ASCII are
    // hashed as they stand.
    EXPECT_EQ(derive_hwid("281474976710655:ПК-Бухгалтерия:Иван"), "bd745772c9c9e8b2");
}

TEST_F(TelemetryTest, FreshIdentifierComesFromThisMachineAndIsStoredShared) {
    const auto mac = machine::hardware_address();
    // Containers may have no adapter with a usable address; the expected value cannot be worked
    // out there, so the test is skipped rather than failed.
    if (!mac) GTEST_SKIP() << "no network hardware address on this machine";
    const std::string expected = derive_hwid(hwid_source_text(*mac, machine::host_name(), home_folder_name()));
    EXPECT_EQ(generate_hwid(), expected);
    // The identifier is kept in the shared area, apart from the product's own "Telemetry" record.
    EXPECT_EQ(state::get_shared("hwid"), Json(expected));
    EXPECT_EQ(generate_hwid(), expected);
}

// The length alone decides, counted in characters and not bytes; the content need not be hex. A
// number of 16 digits is refused because it is not a text. Whatever is refused gets replaced in
// the store.
TEST_F(TelemetryTest, SharedIdentifierKeptOnlyWhenSixteenCharacters) {
    const struct {
        Json stored;
        bool kept;
    } cases[] = {
        {"0123456789abcdef", true},
        {"NOT-HEX-but-16ch", true},
        {"ЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖЖ", true},  // 16 characters, 32 bytes
        {"0123456789abcde", false},
        {"0123456789abcdef0", false},
        {"", false},
        {1234567890123456LL, false},
        {nullptr, false},
        {Json::array({"0123456789abcdef"}), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // A new store for each row, so that an identifier made for one row cannot be found by the
        // next.
        state::use_backend(state::make_memory_backend());
        state::set_shared("hwid", c.stored);
        const std::string hwid = generate_hwid();
        if (c.kept) {
            EXPECT_EQ(Json(hwid), c.stored);
        } else {
            // Form and stored copy are enough here; the exact value is the matter of the test for
            // a fresh identifier.
            EXPECT_TRUE(is_identifier(hwid)) << hwid;
            EXPECT_EQ(state::get_shared("hwid"), Json(hwid));
        }
    }
}

// A random identifier stays the same only because the first call stores it. With a new store the
// second one must differ, which shows that it is not derived from the machine: a derived one would
// come out equal.
TEST_F(TelemetryTest, WithoutAProfileFolderTheIdentifierIsRandomButThenStays) {
    // A home folder of "/" has no last part to serve as the user name. The guard restores HOME at
    // the end, even when a check fails.
    ScopedEnv home("HOME", "/");
    const std::string first = generate_hwid();
    EXPECT_TRUE(is_identifier(first)) << first;
    EXPECT_EQ(generate_hwid(), first);

    state::use_backend(state::make_memory_backend());
    const std::string second = generate_hwid();
    EXPECT_TRUE(is_identifier(second)) << second;
    EXPECT_NE(second, first);
}

// ---- machine description ----------------------------------------------------------------------

TEST_F(TelemetryTest, MachineInfoFieldsInOrder) {
    const Json info = get_machine_info();
    // Stops the test at once, since the field lookups below make no sense on an error object.
    ASSERT_FALSE(info.contains("error")) << info.dump();
    std::vector<std::string> names;
    for (const auto& [name, value] : info.items()) names.push_back(name);
    // Comparing lists of names checks the sequence of the fields as well as their presence, and an
    // extra field fails too.
    EXPECT_EQ(names, (std::vector<std::string>{"hwid", "hwid_hash", "machine", "os", "username", "runtime_version"}));

    const std::string hwid = info["hwid"];
    EXPECT_EQ(hwid, generate_hwid());
    // Uses the key set by KnownSecrets, so this fails if the process reads its tag key from
    // anywhere else.
    EXPECT_EQ(info["hwid_hash"], encrypt_telemetry(hwid, TEST_TAG_KEY));
    EXPECT_EQ(info["hwid_hash"].get<std::string>().size(), 44u);
    EXPECT_EQ(info["machine"], machine::host_name());
    // "Linux", one space, then a release text without spaces.
    EXPECT_TRUE(std::regex_match(info["os"].get<std::string>(), std::regex("Linux \\S+"))) << info["os"];
    EXPECT_EQ(info["username"], home_folder_name());
    EXPECT_TRUE(std::regex_match(info["runtime_version"].get<std::string>(), std::regex("[0-9]+(\\.[0-9]+)+")))
        << info["runtime_version"];
}

// The result is all or nothing: with no user name there is a single "error" field and no partly
// filled description. The identifier alone can still be made in this state, as the random
// identifier test shows.
TEST_F(TelemetryTest, MachineInfoWithoutProfileFolderIsAnErrorObject) {
    ScopedEnv home("HOME", "/");
    const Json info = get_machine_info();
    ASSERT_EQ(info.size(), 1u) << info.dump();
    ASSERT_TRUE(info.contains("error"));
    EXPECT_FALSE(info["error"].get<std::string>().empty());
}

// The one-argument form must give the tag of the key set at start-up. The expected text is fixed,
// so the test does not merely compare the function with itself.
TEST(IdentifierTag, ProcessUsesTheDeploymentKey) {
    EXPECT_EQ(encrypt_telemetry("a1b2c3d4e5f60718"), "lbfUfHfWkbQYwwHTq0gyYm5TZ4byV6ANn/NScC300kc=");
}

// ---- time texts ---------------------------------------------------------------------------

TEST(TimezoneText, SignHoursCutTowardZeroMinutesAlwaysZero) {
    // Hours fill two places and a minus sign takes one of them: 3 gives "+03", -3 gives "-3" and
    // -10 gives "-10". Hours are cut, not rounded, so 5.75 gives 5 and -3.5 gives -3. With -0.5
    // the hours become 0, so there is no minus, and the plus is kept for offsets that are not
    // negative. NaN stands for an offset that could not be found.
    const struct {
        double offset;
        const char* expected;
    } cases[] = {
        {-3, "UTC -3:00"},      {0, "UTC +00:00"},   {3, "UTC +03:00"},   {5.5, "UTC +05:00"},
        {-10, "UTC -10:00"},    {5.75, "UTC +05:00"}, {-3.5, "UTC -3:00"}, {-9.5, "UTC -9:00"},
        {12.75, "UTC +12:00"},  {14, "UTC +14:00"},   {-12, "UTC -12:00"}, {-0.5, "UTC 00:00"},
        {std::nan(""), "unknown"},
    };
    for (const auto& c : cases) EXPECT_EQ(timezone_text(c.offset), c.expected) << c.offset;
}

// The text does not depend on the date of the run: a zone with daylight saving reports its
// daylight offset all year. POSIX rules count hours west of Greenwich, so "-5:45" lies east and
// gives +5 after the cut, while "EST5EDT" is -5 in winter and -4 in summer.
TEST(GetTimezone, DaylightOffsetWheneverTheZoneHasDaylightSaving) {
    const struct {
        const char* zone;
        bool from_database;  // false: a POSIX rule that needs no database file
        const char* expected;
    } cases[] = {
        {"UTC", true, "UTC +00:00"},
        {"Europe/Moscow", true, "UTC +03:00"},
        {"Asia/Kolkata", true, "UTC +05:00"},
        {"America/Sao_Paulo", true, "UTC -3:00"},
        {"Pacific/Honolulu", true, "UTC -10:00"},
        {"Europe/Berlin", true, "UTC +02:00"},      // the summer offset, in winter too
        {"America/New_York", true, "UTC -4:00"},
        {"Australia/Sydney", true, "UTC +11:00"},   // the southern summer falls in January
        {"America/St_Johns", true, "UTC -2:00"},    // -2.5 in summer
        {"<+0545>-5:45", false, "UTC +05:00"},
        {"EST5EDT,M3.2.0,M11.1.0", false, "UTC -4:00"},
    };
    for (const auto& c : cases) {
        // The C library can quietly treat an unknown zone as UTC, which would show up as a
        // puzzling wrong offset. The missing entry is named instead, and the remaining rows still
        // run.
        if (c.from_database && !fs::exists(fs::path("/usr/share/zoneinfo") / c.zone)) {
            ADD_FAILURE() << "the time-zone database lacks " << c.zone;
            continue;
        }
        ScopedZone zone(c.zone);
        EXPECT_EQ(get_timezone(), c.expected) << c.zone;
    }
    // The last guard has put TZ back by now; this makes the C library read it again, so that later
    // tests do not run in the last zone of the table.
    tzset();
}

TEST(UtcIso, TwentyFourCharactersMillisecondsCut) {
    using namespace std::chrono;
    // Adds the parts to midnight UTC of the given day, so no local zone takes part in the expected
    // values.
    const auto at = [](year_month_day d, hours h, minutes m, seconds s, microseconds us) {
        return system_clock::time_point(sys_days(d) + h + m + s + us);
    };
    // Microseconds below a millisecond are dropped: 123999 µs gives ".123" and 999 µs gives
    // ".000". Rounding would turn the last instant of 29 February into 1 March.
    const struct {
        system_clock::time_point t;
        const char* expected;
    } cases[] = {
        {system_clock::time_point{}, "1970-01-01T00:00:00.000Z"},
        {at(2024y / March / 5, 7h, 8min, 9s, 123999us), "2024-03-05T07:08:09.123Z"},
        {at(2024y / February / 29, 23h, 59min, 59s, 999999us), "2024-02-29T23:59:59.999Z"},
        {at(2031y / December / 31, 0h, 0min, 0s, 999us), "2031-12-31T00:00:00.000Z"},
        {at(2025y / January / 1, 12h, 30min, 5s, 1000us), "2025-01-01T12:30:05.001Z"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(utc_iso(c.t), c.expected);
        // Checks the table itself; together with the comparison above it fixes the length of the
        // result.
        EXPECT_EQ(std::string(c.expected).size(), 24u);
    }
}

// Fixed-width fields from year down to millisecond make the order of the texts the order of the
// times, so plain string comparison works. Equality is allowed because all three calls may fall in
// the same millisecond.
TEST(UtcIso, NowIsTheCurrentUtcTime) {
    const std::string before = utc_iso(std::chrono::system_clock::now());
    const std::string now = utc_now_iso();
    const std::string after = utc_iso(std::chrono::system_clock::now());
    EXPECT_TRUE(std::regex_match(now, std::regex(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z)"))) << now;
    EXPECT_LE(before, now);
    EXPECT_LE(now, after);
}

// ---- the record ---------------------------------------------------------------------------------

TEST_F(TelemetryTest, FirstLaunchOnAnEmptyStore) {
    const Json loaded = load_telemetry_data();
    EXPECT_TRUE(state::get("Telemetry").is_null()) << "a load must not write the record";

    // The earlier load saved nothing, so this call makes the record anew, with its own
    // first_launch. That is why the two stamps are compared with "not earlier" below and not with
    // "equal".
    const Json record = track_launch();
    std::vector<std::string> names;
    for (const auto& [name, value] : record.items()) names.push_back(name);
    EXPECT_EQ(names, (std::vector<std::string>{"schema_version", "hwid", "launches", "first_launch", "last_launch",
                                               "telemetry_enabled", "counters", "counters_by_version"}));
    EXPECT_EQ(record["schema_version"], 2);
    EXPECT_EQ(record["launches"], 1);
    EXPECT_EQ(record["telemetry_enabled"], true);
    EXPECT_EQ(record["counters"], Json::object());
    EXPECT_EQ(record["counters_by_version"], Json::object());
    ASSERT_TRUE(record["last_launch"].is_string());
    EXPECT_GE(record["last_launch"].get<std::string>(), record["first_launch"].get<std::string>());
    EXPECT_GE(record["first_launch"].get<std::string>(), loaded["first_launch"].get<std::string>());
    // The returned record must be the stored one, not a version from before the save.
    EXPECT_EQ(state::get("Telemetry"), record);
    EXPECT_TRUE(is_identifier(state::get_shared("hwid").get<std::string>()));
    // A new record takes over the shared identifier instead of making a second one.
    EXPECT_EQ(record["hwid"], state::get_shared("hwid"));

    // The second start keeps first_launch.
    const Json second = track_launch();
    EXPECT_EQ(second["launches"], 2);
    EXPECT_EQ(second["first_launch"], record["first_launch"]);
}

// A load that finds no record still creates the shared identifier, since the defaults need it;
// last_launch stays null until a launch is tracked.
TEST_F(TelemetryTest, NewRecordDefaultsBeforeAnySave) {
    const Json record = load_telemetry_data();
    EXPECT_EQ(record["schema_version"], 2);
    EXPECT_EQ(record["launches"], 0);
    EXPECT_TRUE(record["last_launch"].is_null());
    EXPECT_EQ(record["hwid"], state::get_shared("hwid"));
}

// A stored text, list, number or null is no reason to fail: the load answers with a new record's
// defaults.
TEST_F(TelemetryTest, NonObjectRecordCountsAsAbsent) {
    for (const Json& stored : {Json("text"), Json::array({1, 2}), Json(42), Json(nullptr)}) {
        state::set("Telemetry", stored);
        const Json record = load_telemetry_data();
        EXPECT_EQ(record["schema_version"], 2) << stored.dump();
        EXPECT_EQ(record["launches"], 0) << stored.dump();
    }
}

// An identifier inside the record wins over the shared one, and neither is copied over the other.
// The launch count goes from 3 to 4, so the record was really rewritten with its identifier
// intact.
TEST_F(TelemetryTest, RecordKeepsItsOwnIdentifier) {
    state::set_shared("hwid", "0000000000000000");
    state::set("Telemetry", parsed(R"({"schema_version": 2, "hwid": "ffffffffffffffff", "launches": 3})"));
    EXPECT_EQ(load_telemetry_data()["hwid"], "ffffffffffffffff");
    track_launch();
    increment_scanner_code();
    EXPECT_EQ(state::get("Telemetry")["hwid"], "ffffffffffffffff");
    EXPECT_EQ(state::get("Telemetry")["launches"], 4);
    EXPECT_EQ(state::get_shared("hwid"), "0000000000000000");
}

// Only absent fields are filled in. A false flag must not be taken for a missing one, and a field
// unknown to the program, here "custom", must survive the load.
TEST_F(TelemetryTest, MissingFieldsGetDefaultsAndPresentValuesStay) {
    state::set("Telemetry", parsed(R"({"schema_version": 2, "launches": 7, "telemetry_enabled": false,
                                      "custom": "kept"})"));
    const Json record = load_telemetry_data();
    EXPECT_EQ(record["launches"], 7);
    EXPECT_EQ(record["telemetry_enabled"], false);
    EXPECT_EQ(record["custom"], "kept");
    EXPECT_EQ(record["hwid"], state::get_shared("hwid"));
    EXPECT_TRUE(record["first_launch"].is_string());
    EXPECT_TRUE(record["last_launch"].is_null());
    EXPECT_EQ(record["counters"], Json::object());
    EXPECT_EQ(record["counters_by_version"], Json::object());
}

TEST_F(TelemetryTest, MigrationOfStoredLayouts) {
    // Layout 1 had totals but no split by version, so its totals are copied under "pre-tracking".
    // A missing layout number counts as 1, and fractions are cut before the choice: 1.9 migrates,
    // 2.5 does not. If a split already exists it is kept as it is, since copying the totals as
    // well would count the same 5 twice.
    const struct {
        const char* what;
        const char* stored;
        const char* expected_by_version;
        // Holds a JSON value and not an int because a layout that is not migrated keeps its number
        // exactly as stored, such as 2.5.
        Json expected_schema;
    } cases[] = {
        {"layout 1 without the field", R"({"counters": {"codes_recognized_total": 500}})",
         R"({"pre-tracking": {"codes_recognized_total": 500}})", 2},
        {"layout 1 named", R"({"schema_version": 1, "counters": {"a": 1, "b": 2}})",
         R"({"pre-tracking": {"a": 1, "b": 2}})", 2},
        {"layout 1 with per-version counters already filled",
         R"({"schema_version": 1, "counters": {"a": 5}, "counters_by_version": {"8.3": {"a": 5}}})",
         R"({"8.3": {"a": 5}})", 2},
        {"layout 1 without counters", R"({"schema_version": 1, "counters": {}})", R"({})", 2},
        {"layout 1 as a text", R"({"schema_version": "1", "counters": {"a": 1}})", R"({"pre-tracking": {"a": 1}})",
         2},
        {"layout 1.9 is cut to 1", R"({"schema_version": 1.9, "counters": {"a": 1}})",
         R"({"pre-tracking": {"a": 1}})", 2},
        {"layout 2.5 is cut to 2 and left alone", R"({"schema_version": 2.5, "counters": {"a": 1}})", R"({})", 2.5},
        {"layout 3 left alone", R"({"schema_version": 3, "counters": {"a": 1}})", R"({})", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state::set("Telemetry", parsed(c.stored));
        const Json record = load_telemetry_data();
        EXPECT_EQ(record["counters_by_version"], parsed(c.expected_by_version));
        EXPECT_EQ(record["schema_version"], c.expected_schema);
        // Migration copies the totals and does not move them.
        EXPECT_EQ(record["counters"], parsed(c.stored)["counters"]);
        // Safe to repeat: a saved migrated record loads unchanged.
        save_telemetry_data(record);
        EXPECT_EQ(load_telemetry_data(), record);
    }
}

// The 500 codes from before the split stay apart from the 10 new ones, so the parts add up to the
// total of 510.
TEST_F(TelemetryTest, LayoutOneTotalsThenTenMoreCodesUnderThisVersion) {
    state::set("Telemetry", parsed(R"({"hwid": "0123456789abcdef", "launches": 4,
                                      "counters": {"codes_recognized_total": 500}})"));
    EXPECT_EQ(get_counters_by_version(), parsed(R"({"pre-tracking": {"codes_recognized_total": 500}})"));

    EXPECT_EQ(increment_counter("codes_recognized_total", 10), 510);
    EXPECT_EQ(get_counters(), parsed(R"({"codes_recognized_total": 510})"));
    EXPECT_EQ(get_counters_by_version(), parsed(R"({"pre-tracking": {"codes_recognized_total": 500},
                                                    "8.4": {"codes_recognized_total": 10}})"));
    // The raise saves the whole migrated record, so the new layout number reaches the store with
    // it.
    EXPECT_EQ(state::get("Telemetry")["schema_version"], 2);
    // The version key is the text "8.4", never a number.
    const std::string stored_text = state::backend().read(state::Area::Product, "Telemetry").value();
    // Searches the raw text, so the spacing counts too: one space after each colon.
    EXPECT_NE(stored_text.find(R"("8.4": {"codes_recognized_total": 10})"), std::string::npos) << stored_text;
    // The other tests spell out "8.4" as the key, so they have to follow when the product version
    // changes.
    EXPECT_EQ(current_product_version(), "8.4");
}

// The totals hold 9 and the split is empty, the very state that migration would fill in a layout 1
// record. From layout 2 on it must be left as found.
TEST_F(TelemetryTest, SchemaThreeRecordLoadsExactlyAsStored) {
    const Json stored = parsed(R"({"schema_version": 3, "hwid": "abcdefabcdefabcd", "launches": 2,
        "first_launch": "2024-01-02T03:04:05.006Z", "last_launch": "2024-02-03T04:05:06.007Z",
        "telemetry_enabled": true, "counters": {"scanner_codes_total": 9}, "counters_by_version": {}})");
    state::set("Telemetry", stored);
    EXPECT_EQ(load_telemetry_data(), stored);
}

TEST_F(TelemetryTest, CounterValuesAreReadAsWholeNumbers) {
    // Numbers are cut toward zero before 1 is added: 1.9 gives 2 and -2.5 gives -1. Null counts as
    // 0 and true as 1. Texts must be whole numbers, though spaces around them and a plus sign are
    // allowed, so "1.5" fails where the number 1.5 would not. The largest 64-bit value fails
    // because one more would overflow, and 1e300 because it does not fit at all.
    const struct {
        Json stored;
        std::optional<std::int64_t> after_one_more;  // nullopt: raising it fails
    } cases[] = {
        {5, 6},
        {1.9, 2},
        {-2.5, -1},
        {"7", 8},
        {" +7 ", 8},
        {nullptr, 1},
        {true, 2},
        {"abc", std::nullopt},
        {"1.5", std::nullopt},
        {"", std::nullopt},
        {Json::array({1}), std::nullopt},
        {Json::object(), std::nullopt},
        {std::numeric_limits<std::int64_t>::max(), std::nullopt},
        {1e300, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.dump());
        // The second counter is there to show that one unreadable value does not block its
        // neighbours.
        Json record = parsed(R"({"schema_version": 2, "counters": {"other": 1}})");
        record["counters"]["scanner_codes_total"] = c.stored;
        state::set("Telemetry", record);
        if (c.after_one_more) {
            EXPECT_EQ(increment_counter("scanner_codes_total"), *c.after_one_more);
            EXPECT_EQ(get_counters()["scanner_codes_total"], *c.after_one_more);
        } else {
            EXPECT_THROW(increment_counter("scanner_codes_total"), RecordError);
            // The error has to come before any save, otherwise a half-raised record would be
            // stored.
            EXPECT_EQ(state::get("Telemetry"), record) << "a failed raise must not write";
            // Other counters still count.
            EXPECT_EQ(increment_counter("other"), 2);
        }
    }
}

// A raise touches two numbers, the total and the one under the current version, and both must be
// readable. In the first record the total 1 is fine but "x" is not, so the raise fails. In the
// second, 2.7 is cut to 2 and becomes 3, while the total becomes 2.
TEST_F(TelemetryTest, PerVersionCounterIsReadAsAWholeNumberToo) {
    state::set("Telemetry", parsed(R"({"schema_version": 2, "counters": {"a": 1},
                                      "counters_by_version": {"8.4": {"a": "x"}}})"));
    EXPECT_THROW(increment_counter("a"), RecordError);
    state::set("Telemetry", parsed(R"({"schema_version": 2, "counters": {"a": 1},
                                      "counters_by_version": {"8.4": {"a": 2.7}}})"));
    EXPECT_EQ(increment_counter("a"), 2);
    EXPECT_EQ(get_counters_by_version()["8.4"]["a"], 3);
}

// A layout that cannot be read is an error and not a reason to start afresh: defaults would
// overwrite counters that a person could still recover. The text "2.0" fails too, although the
// number 2.5 is accepted, because texts must be whole numbers.
TEST_F(TelemetryTest, UnreadableLayoutVersionFailsTheLoad) {
    for (const char* stored : {R"({"schema_version": "abc"})", R"({"schema_version": [1]})",
                               R"({"schema_version": "2.0"})"}) {
        state::set("Telemetry", parsed(stored));
        EXPECT_THROW(load_telemetry_data(), RecordError) << stored;
        EXPECT_THROW(track_launch(), RecordError) << stored;
        EXPECT_EQ(state::get("Telemetry"), parsed(stored));
    }
}

TEST_F(TelemetryTest, PdfCountersBySource) {
    // A folder run counts as one folder however many files it held: 3 files raise the PDF total by
    // 3 and the folder total by 1. Any source other than "folder" counts as plain PDF work.
    const struct {
        const char* source;
        std::int64_t codes, files;
        const char* expected;
    } cases[] = {
        {"pdf", 24, 1, R"({"codes_recognized_total": 24, "pdfs_processed_total": 1})"},
        {"folder", 24, 1,
         R"({"codes_recognized_total": 24, "folders_processed_total": 1, "pdfs_processed_total": 1})"},
        {"folder", 100, 3,
         R"({"codes_recognized_total": 100, "folders_processed_total": 1, "pdfs_processed_total": 3})"},
        {"anything else", 5, 2, R"({"codes_recognized_total": 5, "pdfs_processed_total": 2})"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.source);
        state::use_backend(state::make_memory_backend());
        const Json counters = increment_pdf_codes(c.codes, c.files, c.source);
        EXPECT_EQ(counters, parsed(c.expected));
        EXPECT_EQ(get_counters(), counters);
        // In a new store all counting happened under this version, so its part equals the totals.
        EXPECT_EQ(get_counters_by_version()["8.4"], counters);
    }
    state::use_backend(state::make_memory_backend());
    // Without the last two arguments a call stands for one PDF that did not come from a folder
    // run.
    EXPECT_EQ(increment_pdf_codes(7), parsed(R"({"codes_recognized_total": 7, "pdfs_processed_total": 1})"));
}

// Each attempt raises the attempts and exactly one of success or failure, so after one of each, 2
// = 1 + 1. The failure counter appears only with the first failure.
TEST_F(TelemetryTest, PrintAndScannerCounters) {
    EXPECT_EQ(increment_print_attempt(true), parsed(R"({"prints_attempted_total": 1, "prints_success_total": 1})"));
    EXPECT_EQ(increment_print_attempt(false), parsed(R"({"prints_attempted_total": 2, "prints_success_total": 1,
                                                         "prints_failed_total": 1})"));
    EXPECT_EQ(increment_scanner_code()["scanner_codes_total"], 1);
    EXPECT_EQ(increment_scanner_code()["scanner_codes_total"], 2);
    EXPECT_EQ(get_counters_by_version()["8.4"], get_counters());
}

// The flag is only stored and reported by these functions; launches and counters go on being
// counted in the local record while it is off. Code that must respect the choice has to ask
// is_telemetry_enabled itself.
TEST_F(TelemetryTest, OptOutStopsNothingHereAndIsLogged) {
    ::testing::internal::CaptureStderr();
    set_telemetry_enabled(false);
    const std::string off_log = ::testing::internal::GetCapturedStderr();
    // The whole captured text is compared, so an extra line in the log fails the test as well, as
    // does a lower-case "false".
    EXPECT_EQ(off_log, "[TELEMETRY] opt-out set to: enabled=False\n");
    EXPECT_FALSE(is_telemetry_enabled());
    EXPECT_EQ(state::get("Telemetry")["telemetry_enabled"], false);

    EXPECT_EQ(track_launch()["launches"], 1);
    increment_pdf_codes(3);
    increment_scanner_code();
    increment_print_attempt(true);
    EXPECT_EQ(get_counters()["codes_recognized_total"], 3);
    EXPECT_EQ(get_counters()["scanner_codes_total"], 1);
    EXPECT_EQ(get_counters()["prints_success_total"], 1);
    EXPECT_FALSE(is_telemetry_enabled());

    ::testing::internal::CaptureStderr();
    set_telemetry_enabled(true);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[TELEMETRY] opt-out set to: enabled=True\n");
    EXPECT_TRUE(is_telemetry_enabled());
    // Changing the flag twice rewrote the record, and the launch counted in between must still be
    // there.
    EXPECT_EQ(load_telemetry_data()["launches"], 1);
}

// Any stored type is accepted: 0 and null count as off, while the text "no" is not empty and
// therefore counts as on. A missing flag takes the default, which is on.
TEST_F(TelemetryTest, EnabledFlagIsReadByTruth) {
    const struct {
        const char* stored;
        bool expected;
    } cases[] = {
        {R"({"schema_version": 2, "telemetry_enabled": 0})", false},
        {R"({"schema_version": 2, "telemetry_enabled": ""})", false},
        {R"({"schema_version": 2, "telemetry_enabled": null})", false},
        {R"({"schema_version": 2, "telemetry_enabled": "no"})", true},
        {R"({"schema_version": 2})", true},
    };
    for (const auto& c : cases) {
        state::set("Telemetry", parsed(c.stored));
        EXPECT_EQ(is_telemetry_enabled(), c.expected) << c.stored;
    }
}

// Raising is a read, an addition and a write. If two threads could interleave these steps, both
// might read 5 and write 6, and one raise would vanish. Four threads with 200 raises each must
// therefore give exactly 800, in the total and in the version's part.
TEST_F(TelemetryTest, ConcurrentRaisesAreNeverLost) {
    test::TempDir dir;
    const struct {
        const char* what;
        // A plain function pointer is enough because the lambdas below capture nothing; the memory
        // store ignores the folder.
        std::unique_ptr<state::Backend> (*make)(const fs::path&);
    } backends[] = {
        {"memory", [](const fs::path&) { return state::make_memory_backend(); }},
        {"files", [](const fs::path& folder) { return state::make_file_backend(folder); }},
    };
    for (const auto& b : backends) {
        SCOPED_TRACE(b.what);
        // The store is swapped only while no worker runs: the threads of the previous round have
        // been joined by then.
        state::use_backend(b.make(dir.path()));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([] {
                for (int i = 0; i < 200; ++i) increment_counter("scanner_codes_total");
            });
        for (auto& t : threads) t.join();
        EXPECT_EQ(get_counters()["scanner_codes_total"], 800);
        EXPECT_EQ(get_counters_by_version()["8.4"]["scanner_codes_total"], 800);
    }
}

// A lock inside one process cannot help here, as each child has its own copy of the memory. The
// file store itself has to keep the read and the write together across processes.
TEST_F(TelemetryTest, RaisesFromSeveralProcessesAreNeverLost) {
    test::TempDir dir;
    state::use_backend(state::make_file_backend(dir.path()));
    // Writes the record before the fork, so the children share one identifier and raise counters
    // in an existing record.
    track_launch();
    std::vector<pid_t> children;
    for (int p = 0; p < 4; ++p) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            int status = 0;
            // An exception must not leave this block in the child, or the copied test would go on
            // running there. The failure travels to the parent as exit status 1.
            try {
                for (int i = 0; i < 100; ++i) increment_counter("pdfs_processed_total");
            } catch (...) {
                status = 1;
            }
            // Ends the child without destructors or exit handlers. A normal return would run the
            // rest of the tests a second time and remove the temporary folder the other processes
            // still use.
            _exit(status);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        // A child killed by a signal has no exit status, so both parts are needed to tell success
        // from a crash.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(get_counters()["pdfs_processed_total"], 400);
    // The launch saved before the fork must have survived 400 rewrites of the record by other
    // processes.
    EXPECT_EQ(load_telemetry_data()["launches"], 1);
}

TEST_F(TelemetryTest, NoSecretInAnyOutput) {
    // Makes sure the searched texts are the secrets really in use; with other values the searches
    // below would find nothing and prove nothing.
    ASSERT_EQ(ecosystem::deployment().HWID_TAG_KEY, TEST_TAG_KEY);
    ASSERT_EQ(ecosystem::deployment().TELEMETRY_SIGNING_SECRET, TEST_SIGNING_SECRET);
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    {
        get_machine_info();
        track_launch();
        set_telemetry_enabled(false);
        set_telemetry_enabled(true);
        increment_pdf_codes(2, 1, "folder");
        // Puts an unreadable counter in the store to reach the error path, where a message could
        // quote more than it should.
        state::set("Telemetry", parsed(R"({"schema_version": 2, "counters": {"scanner_codes_total": "abc"}})"));
        EXPECT_THROW(increment_scanner_code(), RecordError);
        // From here to the end of the block there is no profile folder, so the description is made
        // by way of its error result.
        ScopedEnv home("HOME", "/");
        state::use_backend(state::make_memory_backend());
        get_machine_info();
        get_timezone();
    }
    // Fetching the text also ends the capture, so failures reported below reach the real output.
    const std::string out = ::testing::internal::GetCapturedStdout();
    const std::string err = ::testing::internal::GetCapturedStderr();
    for (const std::string& output : {out, err}) {
        EXPECT_EQ(output.find(TEST_TAG_KEY), std::string::npos) << output;
        EXPECT_EQ(output.find(TEST_SIGNING_SECRET), std::string::npos) << output;
    }
}

// A server's words reach the log as text that cannot forge lines or drive
// a terminal, and no longer than asked.
TEST(TelemetryLog, OutsideTextIsEscapedAndCut) {
    const struct {
        std::string bytes;
        // Counts characters of the input, not bytes or output: "Ж" is two bytes but uses up one of
        // the 300. After 299 letters an escape character is the 300th and is written out in full,
        // so the logged text may be longer than the limit.
        std::size_t max;
        std::string logged;
    } cases[] = {
        {"plain text", 300, "plain text"},
        {"\x1b[31mred\x1b[0m", 300, "\\x1b[31mred\\x1b[0m"},
        {"line\nforged [TELEMETRY] ok\r\n", 300, "line\\x0aforged [TELEMETRY] ok\\x0d\\x0a"},
        {std::string("nul\0tab\t\x7f", 9), 300, "nul\\x00tab\\x09\\x7f"},
        {"\xc2\x9b" "2J \xe2\x80\xae" "txt.exe \xe2\x81\xa6x\xe2\x80\xa8", 300,
         "\\u{009b}2J \\u{202e}txt.exe \\u{2066}x\\u{2028}"},
        {"Кириллица и эмодзи 🙂 остаются", 300, "Кириллица и эмодзи 🙂 остаются"},
        {"bad \xff\xfe bytes", 300, "bad \xef\xbf\xbd\xef\xbf\xbd bytes"},
        {std::string(301, 'a'), 300, std::string(300, 'a')},
        {"Ж" + std::string(300, 'b'), 300, "Ж" + std::string(299, 'b')},
        {std::string(299, 'c') + "\x1b[2J", 300, std::string(299, 'c') + "\\x1b"},
        {"", 300, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(telemetry::log_safe_text(c.bytes, c.max), c.logged) << c.bytes;
}

}  // namespace
}  // namespace orvalis::telemetry

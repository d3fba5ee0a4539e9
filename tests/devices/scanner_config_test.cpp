/*
 * Checks how the settings of the serial scanner and of label printing are stored and read, and
 * that the listed serial ports are named. The tests put JSON into a memory backend under the key
 * of each configuration and look at what loading makes of it, down to whether a log line is
 * written. The two configurations treat odd values differently: the scanner's converts what it can
 * and falls back as a whole on failure, while the flags for marking codes and repeats react to one
 * exact JSON value each.
 */
#include <gtest/gtest.h>

#include "devices/device_test_support.hpp"
#include "devices/scanner.hpp"
#include "settings/print_config.hpp"
#include "state/state.hpp"

namespace orvalis::devices::scanner {
namespace {
using common::Json;
using settings::PrintConfig;

class ScannerConfigTest : public ::testing::Test {
protected:
    // Each test starts with an empty store, so a missing key gives defaults rather than a value
    // left by another test.
    void SetUp() override { state::use_backend(state::make_memory_backend()); }
    void TearDown() override { state::use_backend(state::make_memory_backend()); }
};

TEST_F(ScannerConfigTest, SavedInMemberOrderAndReadBack) {
    save_config({"COM7", 115200, true});
    // Compares the text as stored, which fixes the member names, their order and the spacing.
    EXPECT_EQ(*state::backend().read(state::Area::Product, "ScannerConfig"),
              R"({"port": "COM7", "baudrate": 115200, "auto_connect": true})");
    const ScannerConfig c = load_config();
    EXPECT_EQ(c.port, "COM7");
    EXPECT_EQ(c.baudrate, 115200);
    EXPECT_TRUE(c.auto_connect);
}

TEST_F(ScannerConfigTest, StoredValuesAreReadByTheirRules) {
    // Fractions are cut towards zero, so 19200.9 gives 19200 and -4.5 gives -4, not -5; a negative
    // rate is not refused here. Strings holding a whole number are read, blanks around it
    // included. For auto_connect emptiness decides: 0, [] and null are false, while "no" is true
    // because the string is not empty.
    const struct {
        const char* stored;
        std::string port;
        int baudrate;
        bool auto_connect;
    } cases[] = {
        {R"({"port": "COM3"})", "COM3", 9600, false},
        {R"({"baudrate": 19200.9})", "", 19200, false},
        {R"({"baudrate": -4.5})", "", -4, false},
        {R"({"baudrate": "38400"})", "", 38400, false},
        {R"({"baudrate": " 4800 "})", "", 4800, false},
        {R"({"auto_connect": "no"})", "", 9600, true},
        {R"({"auto_connect": 0})", "", 9600, false},
        {R"({"auto_connect": []})", "", 9600, false},
        {R"({"auto_connect": {"a": 1}})", "", 9600, true},
        {R"({"auto_connect": null, "extra": 1})", "", 9600, false},
        {R"({})", "", 9600, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        state::set("ScannerConfig", Json::parse(c.stored));
        // Built after the value is stored and just before loading, and anew for each case, so the
        // lines it holds come from this load.
        test::LogCapture log;
        const ScannerConfig got = load_config();
        EXPECT_EQ(got.port, c.port);
        EXPECT_EQ(got.baudrate, c.baudrate);
        EXPECT_EQ(got.auto_connect, c.auto_connect);
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(ScannerConfigTest, MemberOfTheWrongKindLogsAndGivesTheDefaults) {
    // One bad member costs the whole configuration: "COM3" is valid but is lost with the rate. The
    // number 12.5 would be cut, yet the string "12.5" is an error; null is an error for the rate
    // though it means false for auto_connect. 1e300 and 99999999999 do not fit an int.
    const char* cases[] = {
        R"({"port": "COM3", "baudrate": "fast"})", R"({"port": "COM3", "baudrate": "12.5"})",
        R"({"port": "COM3", "baudrate": null})",   R"({"port": "COM3", "baudrate": [9600]})",
        R"({"port": "COM3", "baudrate": 1e300})",  R"({"port": 3, "baudrate": 9600})",
        R"({"port": "COM3", "baudrate": "99999999999"})",
    };
    for (const char* stored : cases) {
        SCOPED_TRACE(stored);
        state::set("ScannerConfig", Json::parse(stored));
        test::LogCapture log;
        const ScannerConfig got = load_config();
        EXPECT_EQ(got.port, "");
        EXPECT_EQ(got.baudrate, DEFAULT_BAUDRATE);
        EXPECT_FALSE(got.auto_connect);
        // Exactly one line per failed load. The text after the prefix is left open, since it
        // depends on the kind of error.
        ASSERT_EQ(log.lines().size(), 1u);
        EXPECT_TRUE(log.has_line_starting("[SCANNER] Не удалось прочитать конфиг: "));
    }
}

TEST_F(ScannerConfigTest, AnythingButAnObjectGivesTheDefaultsSilently) {
    // Unlike an object with a bad member, a value that is no object at all writes no log line.
    for (const char* stored : {"null", "[1, 2]", "\"COM3\"", "9600", "true"}) {
        SCOPED_TRACE(stored);
        state::set("ScannerConfig", Json::parse(stored));
        test::LogCapture log;
        const ScannerConfig got = load_config();
        EXPECT_EQ(got.port, "");
        // The number is spelled out here, so a change of DEFAULT_BAUDRATE shows up as a failure.
        EXPECT_EQ(got.baudrate, 9600);
        EXPECT_FALSE(got.auto_connect);
        EXPECT_TRUE(log.lines().empty());
    }
    // With the key gone altogether the result is the same as for a stored null.
    state::delete_key("ScannerConfig");
    EXPECT_EQ(load_config().baudrate, 9600);
}

TEST_F(ScannerConfigTest, PrintConfigKeepsEnabledWithoutPrinterAndDefaultsOtherwise) {
    state::set("PrintConfig", Json::parse(R"({"enabled": true, "printer_name": "", "template_path": "/x.json"})"));
    PrintConfig p = settings::load_print_config();
    // An empty printer name does not switch printing off while loading, so code that uses the
    // configuration has to expect enabled with no printer.
    EXPECT_TRUE(p.enabled);
    EXPECT_EQ(p.printer_name, "");
    EXPECT_EQ(p.template_path, "/x.json");
    // The true inside the array must not be taken for the enabled flag.
    state::set("PrintConfig", Json::parse("[true]"));
    p = settings::load_print_config();
    EXPECT_FALSE(p.enabled);
    EXPECT_EQ(p.printer_name, "");
    EXPECT_EQ(p.template_path, "");
}

TEST_F(ScannerConfigTest, PrintConfigIsSavedInMemberOrderAndReadBack) {
    for (const bool only : {true, false}) {
        // The two flags always have opposite values, so mixing them up in saving or loading would
        // fail in both rounds.
        const bool repeats = !only;
        settings::save_print_config(PrintConfig{true, "Zebra", "/t.json", only, repeats});
        EXPECT_EQ(*state::backend().read(state::Area::Product, "PrintConfig"),
                  std::string(R"({"enabled": true, "printer_name": "Zebra", "template_path": "/t.json", )") +
                      R"("only_marking_codes": )" + (only ? "true" : "false") + R"(, "allow_repeats": )" +
                      (repeats ? "true" : "false") + "}");
        const PrintConfig p = settings::load_print_config();
        EXPECT_TRUE(p.enabled);
        EXPECT_EQ(p.printer_name, "Zebra");
        EXPECT_EQ(p.template_path, "/t.json");
        EXPECT_EQ(p.only_marking_codes, only);
        EXPECT_EQ(p.allow_repeats, repeats);
    }
}

TEST_F(ScannerConfigTest, OnlyMarkingCodesIsOnUnlessStoredAsFalse) {
    // The stored object, and the value it gives: only the JSON value false turns the check off.
    const std::pair<const char*, bool> cases[] = {
        {R"({"enabled": true, "printer_name": "Zebra", "template_path": ""})", true},  // stored before it existed
        {R"({"enabled": true, "only_marking_codes": false})", false},
        {R"({"enabled": true, "only_marking_codes": true})", true},
        {R"({"enabled": true, "only_marking_codes": 0})", true},
        {R"({"enabled": true, "only_marking_codes": "false"})", true},
        {R"({"enabled": true, "only_marking_codes": null})", true},
        {"[false]", true},
    };
    for (const auto& [stored, only] : cases) {
        state::set("PrintConfig", Json::parse(stored));
        EXPECT_EQ(settings::load_print_config().only_marking_codes, only) << stored;
    }
    state::delete_key("PrintConfig");
    EXPECT_TRUE(settings::load_print_config().only_marking_codes) << "nothing stored";
    // Repeats of a printed code are printed only when stored as the JSON value true.
    const std::pair<const char*, bool> repeats[] = {
        {R"({"enabled": true})", false},
        {R"({"allow_repeats": true})", true},
        {R"({"allow_repeats": 1})", false},
        {R"({"allow_repeats": "true"})", false},
    };
    for (const auto& [stored, allowed] : repeats) {
        state::set("PrintConfig", Json::parse(stored));
        EXPECT_EQ(settings::load_print_config().allow_repeats, allowed) << stored;
    }
}

TEST(SerialPorts, EveryListedPortHasANameAndADescription) {
    ASSERT_TRUE(is_serial_available());
    EXPECT_EQ(get_serial_error(), "");
    // On a machine without serial ports the list may be empty; the loop then checks nothing and
    // the test still passes.
    for (const PortInfo& p : list_available_ports()) {
        EXPECT_FALSE(p.port.empty());
        EXPECT_FALSE(p.description.empty()) << p.port;
    }
}

}  // namespace
}  // namespace orvalis::devices::scanner

/*
 * Checks how the settings of a keyboard-mode scanner are stored, read back and brought into range.
 * Values go through the state backend under one key, either by the save function or as raw JSON
 * set by a test, and come back through the load function to be compared member by member. The
 * backend is shared by the whole process, so the fixture swaps in a memory one around each test.
 */
#include <gtest/gtest.h>

#include "settings/keyboard_scanner_config.hpp"
#include "state/state.hpp"

namespace orvalis::settings {
namespace {
using common::Json;

class KeyboardScannerConfigTest : public ::testing::Test {
protected:
    void SetUp() override { state::use_backend(state::make_memory_backend()); }
    // A new backend here too, so that values stored by a test do not reach whatever runs after it
    // in the same process.
    void TearDown() override { state::use_backend(state::make_memory_backend()); }
};

// Compared one by one so that a failure names the member that differs.
void expect_same(const KeyboardScannerConfig& got, const KeyboardScannerConfig& want) {
    EXPECT_EQ(got.enabled, want.enabled);
    EXPECT_EQ(got.max_key_gap_ms, want.max_key_gap_ms);
    EXPECT_EQ(got.min_length, want.min_length);
    EXPECT_EQ(got.gs_substitute, want.gs_substitute);
    EXPECT_EQ(got.restore_missing_gs, want.restore_missing_gs);
}

TEST_F(KeyboardScannerConfigTest, SavedInMemberOrderAndReadBack) {
    // Nothing is stored yet, so loading has to give the defaults.
    expect_same(load_keyboard_scanner_config(), KeyboardScannerConfig{});
    const KeyboardScannerConfig c{false, 20, 12, "<GS>", false};
    save_keyboard_scanner_config(c);
    // Compares the stored text itself, so a change in member order, names or spacing fails here
    // even if loading still works.
    EXPECT_EQ(*state::backend().read(state::Area::Product, "KeyboardScanner"),
              R"({"enabled": false, "max_key_gap_ms": 20, "min_length": 12, "gs_substitute": "<GS>", )"
              R"("restore_missing_gs": false})");
    expect_same(load_keyboard_scanner_config(), c);
}

TEST_F(KeyboardScannerConfigTest, StoredValuesAreReadByTheirRules) {
    // Starts from the defaults and changes just what the case names, so the other members are
    // checked to stay at their defaults.
    const auto with = [](auto change) {
        KeyboardScannerConfig c;
        change(c);
        return c;
    };
    // A number out of range goes to the nearer limit, while a value of the wrong kind gives the
    // default. 18446744073709551615 is 2^64−1: taken as a signed 64-bit number it would be −1 and
    // end at the minimum instead of the maximum. A substitute of eight characters is kept; nine,
    // or one with a blank, a NUL or a no-break space, gives the default.
    const struct {
        const char* stored;
        KeyboardScannerConfig want;
    } cases[] = {
        {"null", {}},
        {"[1, 2]", {}},
        {R"("on")", {}},
        {"{}", {}},
        {R"({"enabled": false, "restore_missing_gs": false})", with([](auto& c) {
             c.enabled = false;
             c.restore_missing_gs = false;
         })},
        {R"({"enabled": 0, "restore_missing_gs": "no"})", {}},
        {R"({"max_key_gap_ms": 50, "min_length": 8})", with([](auto& c) {
             c.max_key_gap_ms = 50;
             c.min_length = 8;
         })},
        {R"({"max_key_gap_ms": 1, "min_length": 1000})", with([](auto& c) {
             c.max_key_gap_ms = MIN_MAX_KEY_GAP_MS;
             c.min_length = MAX_MIN_LENGTH;
         })},
        {R"({"max_key_gap_ms": 18446744073709551615, "min_length": -3})", with([](auto& c) {
             c.max_key_gap_ms = MAX_MAX_KEY_GAP_MS;
             c.min_length = MIN_MIN_LENGTH;
         })},
        {R"({"max_key_gap_ms": "50", "min_length": 7.5})", {}},
        {R"({"max_key_gap_ms": null, "min_length": [8]})", {}},
        {R"({"gs_substitute": "~"})", with([](auto& c) { c.gs_substitute = "~"; })},
        {R"({"gs_substitute": "§§"})", with([](auto& c) { c.gs_substitute = "§§"; })},
        {R"({"gs_substitute": "12345678"})", with([](auto& c) { c.gs_substitute = "12345678"; })},
        {R"({"gs_substitute": "123456789"})", {}},
        {R"({"gs_substitute": "a b"})", {}},
        {R"({"gs_substitute": "~\u0000"})", {}},
        {R"({"gs_substitute": "\u00a0~"})", {}},
        {R"({"gs_substitute": 7})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        state::set("KeyboardScanner", Json::parse(c.stored));
        expect_same(load_keyboard_scanner_config(), c.want);
    }
}

TEST_F(KeyboardScannerConfigTest, NormalizedBringsValuesIntoTheirRanges) {
    expect_same(normalized({true, -1, 0, "\t", true}), {true, MIN_MAX_KEY_GAP_MS, MIN_MIN_LENGTH, "", true});
    expect_same(normalized({false, 1000, 1000, "<GS>", false}),
                {false, MAX_MAX_KEY_GAP_MS, MAX_MIN_LENGTH, "<GS>", false});
    // The defaults must lie within the ranges themselves, or a fresh configuration would change
    // when normalized.
    expect_same(normalized({}), {});
}

}  // namespace
}  // namespace orvalis::settings

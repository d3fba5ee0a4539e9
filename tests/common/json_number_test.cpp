// Whole numbers read from stored JSON values, shared by the store and the
// telemetry record.
#include <gtest/gtest.h>

#include <limits>

#include "common/json_text.hpp"
#include "state/state.hpp"

namespace orvalis::common {
namespace {

// Fractions are cut toward zero, so 2.9 gives 2 and -2.9 gives -2. Strings may have blanks around
// the digits and one sign, but no exponent.
TEST(JsonWholeNumber, FollowsTheReadingRules) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    const struct {
        const char* json;
        std::optional<std::int64_t> expected;
    } cases[] = {
        {"null", 0},           {"false", 0},          {"true", 1},
        {"42", 42},            {"-7", -7},            {"2.9", 2},
        {"-2.9", -2},          {"\" 12 \"", 12},      {"\"+5\"", 5},
        {"\"-5\"", -5},        {"\"+-5\"", std::nullopt}, {"\"++5\"", std::nullopt},
        {"\"1e3\"", std::nullopt}, {"\"abc\"", std::nullopt}, {"\"\"", std::nullopt},
        {"[]", std::nullopt},  {"{}", std::nullopt},
        {"9223372036854775807", max}, {"-9223372036854775808", min},
        {"9223372036854775808", std::nullopt},          // one past 64 bits
        {"1e300", std::nullopt}, {"-1e300", std::nullopt},
        {"9.3e18", std::nullopt}, {"\"9223372036854775808\"", std::nullopt},
    };
    // 9.3e18 is refused because the signed 64-bit range ends near 9.22e18, and nullopt keeps such
    // a value apart from a real 0.
    for (const auto& c : cases) EXPECT_EQ(json_whole_number(Json::parse(c.json)), c.expected) << c.json;
}

TEST(JsonWholeNumber, CheckedAddRefusesToLeave64Bits) {
    const std::int64_t max = std::numeric_limits<std::int64_t>::max();
    const std::int64_t min = std::numeric_limits<std::int64_t>::min();
    // The largest value itself is still a valid sum; only the step beyond it is refused.
    EXPECT_EQ(checked_add(max - 1, 1), max);
    EXPECT_EQ(checked_add(max, 1), std::nullopt);
    EXPECT_EQ(checked_add(min, -1), std::nullopt);
    // Operands of opposite sign cannot overflow, however large they are.
    EXPECT_EQ(checked_add(min, max), -1);
}

TEST(JsonWholeNumber, StoreIncrementRefusesAHugeStoredNumber) {
    // The store is global to the process, so the test puts in an empty one of its own first.
    state::use_backend(state::make_memory_backend());
    state::set("huge", Json::parse("1e300"));
    EXPECT_THROW(state::increment("huge", 1), state::StoreError);
    state::set("top", std::numeric_limits<std::int64_t>::max());
    EXPECT_THROW(state::increment("top", 1), state::StoreError);
    state::set("cut", 2.5);
    // The stored 2.5 is read as 2 before the 1 is added.
    EXPECT_EQ(state::increment("cut", 1), 3);
    // Leaves an empty store behind, so the huge numbers do not reach later tests.
    state::use_backend(state::make_memory_backend());
}

}  // namespace
}  // namespace orvalis::common

// Reading JSON texts: nesting depth, member order and repeated names, big
// objects, and the failures the readers report.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "common/json_text.hpp"

namespace orvalis::common {
namespace {

// Wraps inner in depth copies of open and close: nested(2, "[", "1", "]") gives "[[1]]". An opener
// that opens two levels, such as "[{", doubles the real depth.
std::string nested(int depth, const std::string& open, const std::string& inner, const std::string& close) {
    std::string text;
    // The cast comes before the multiplication, so the product is computed in size_t and not in
    // int.
    text.reserve(static_cast<std::size_t>(depth) * (open.size() + close.size()) + inner.size());
    for (int i = 0; i < depth; ++i) text += open;
    text += inner;
    for (int i = 0; i < depth; ++i) text += close;
    return text;
}

// The limit itself is accepted and one level more is refused, for arrays and objects alike, and an
// empty innermost array counts as a level too. The very deep cases would exhaust the stack of a
// reader that recursed without a limit.
TEST(ParseJson, NestingBeyondTheLimitIsRefusedWithItsReason) {
    const struct {
        const char* what;
        std::string text;
        bool accepted;
    } cases[] = {
        {"arrays at the limit", nested(MAX_JSON_DEPTH, "[", "1", "]"), true},
        {"arrays one past", nested(MAX_JSON_DEPTH + 1, "[", "1", "]"), false},
        {"objects at the limit", nested(MAX_JSON_DEPTH, "{\"a\": ", "1", "}"), true},
        {"objects one past", nested(MAX_JSON_DEPTH + 1, "{\"a\": ", "1", "}"), false},
        {"empty arrays one past", nested(MAX_JSON_DEPTH + 1, "[", "", "]"), false},
        {"a backup nested 30,000 levels", "{\"product\": {\"A\": " + nested(30000, "[", "0", "]") + "}}", false},
        {"unclosed, 1,000,000 levels", std::string(1000000, '['), false},
        {"mixed, deep inside a wide value", "[1, 2, {\"x\": " + nested(MAX_JSON_DEPTH, "[{\"y\": ", "0", "}]") + "}]",
         false},
    };
    for (const auto& c : cases) {
        std::string error;
        const auto value = parse_json(c.text, &error);
        EXPECT_EQ(value.has_value(), c.accepted) << c.what;
        if (c.accepted) {
            EXPECT_TRUE(error.empty()) << c.what;
            // Compact output differs from these inputs only in the spaces, so comparing sizes
            // shows that no level was lost: {"a": {"a": 1}} has 15 characters, 2 of them spaces,
            // and dumps as 13.
            EXPECT_EQ(value->dump().size(), c.text.size() - std::count(c.text.begin(), c.text.end(), ' ')) << c.what;
        } else if (c.text.back() != '[') {
            EXPECT_EQ(error, "JSON вложен глубже 256 уровней") << c.what;
        } else {
            EXPECT_FALSE(error.empty()) << c.what;
        }
    }
}

// A repeated name takes its last value but stays where it first appeared: a, b, a with 1, 2, 3
// comes out as a = 3, then b = 2. The value may change its type on the way, as from an object to a
// string.
TEST(ParseJson, ValuesKeepMemberOrderAndARepeatedNameKeepsItsFirstPlace) {
    const struct {
        std::string text;
        std::string dumped;
    } cases[] = {
        {R"({"b": 1, "a": [true, null, "x"], "c": {"z": 1.5, "y": -2}})",
         R"({"b":1,"a":[true,null,"x"],"c":{"z":1.5,"y":-2}})"},
        {R"({"a": 1, "b": 2, "a": 3})", R"({"a":3,"b":2})"},
        {R"({"a": {"deep": [1]}, "a": "flat"})", R"({"a":"flat"})"},
        {R"([{}, [], "", 0, 18446744073709551615, -9223372036854775808])",
         R"([{},[],"",0,18446744073709551615,-9223372036854775808])"},
        {"\"Кириллица\\u001d\"", "\"Кириллица\\u001d\""},
    };
    for (const auto& c : cases) {
        const auto value = parse_json(c.text);
        ASSERT_TRUE(value.has_value()) << c.text;
        EXPECT_EQ(json_compact_text(*value), c.dumped) << c.text;
    }
    // Past the size where names are indexed the same rules hold.
    std::string text = "{";
    // Each member ends with a comma and a space, so the closing literal can follow directly.
    for (int i = 0; i < 40; ++i) text += "\"k" + std::to_string(i) + "\": " + std::to_string(i) + ", ";
    text += "\"k3\": \"again\", \"k39\": \"last\", \"new\": 0}";
    const auto value = parse_json(text);
    ASSERT_TRUE(value.has_value());
    // 40 names from the loop plus "new"; the repeated k3 and k39 add nothing.
    ASSERT_EQ(value->size(), 41u);
    EXPECT_EQ(value->begin().key(), "k0");
    EXPECT_EQ((*value)["k3"], Json("again"));
    EXPECT_EQ((*value)["k39"], Json("last"));
    // Had the repeated k39 been moved to the end or k3 been appended again, the order checked here
    // and below would differ.
    EXPECT_EQ((--value->end()).key(), "new");
    auto it = value->begin();
    std::advance(it, 3);
    EXPECT_EQ(it.key(), "k3");
}

TEST(ParseJson, ABigObjectComesBackWhole) {
    constexpr int N = 50000;
    Json big = Json::object();
    // The names count down from key-50000 to key-1, so none repeats and their order is not
    // alphabetical. Comparing the whole text below therefore also catches a reader that sorts its
    // members.
    for (int i = 0; i < N; ++i) append_new_member(big, "key-" + std::to_string(N - i), i);
    const std::string text = json_backup_text(big);
    const auto back = parse_json(text);
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->size(), static_cast<std::size_t>(N));
    EXPECT_EQ(json_backup_text(*back), text);
    // key-1 is written when N - i is 1, that is at i = N - 1.
    EXPECT_EQ((*back)["key-1"], Json(N - 1));
}

TEST(ParseJson, MalformedTextsFailWithAReason) {
    // Besides broken syntax the list holds text after a complete value, a byte order mark, a byte
    // that is not valid UTF-8 and a trailing comma, all of which a lenient reader might let
    // through.
    for (const std::string text : {"", "{", "[1, 2", "{\"a\" 1}", "[1] x", "\xEF\xBB\xBF{}", "\"caf\xE9\"", "nul",
                                   "{\"a\": 1,}"}) {
        std::string error;
        EXPECT_FALSE(parse_json(text, &error).has_value()) << text;
        EXPECT_FALSE(error.empty()) << text;
    }
}

}  // namespace
}  // namespace orvalis::common

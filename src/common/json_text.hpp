// The program's JSON text forms. Values keep the order in which their members
// were built (nlohmann::ordered_json); non-ASCII text is written as itself and
// control characters as \u00xx in lower case.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvalis::common {

using Json = nlohmann::ordered_json;

// The stored form: ", " between items and members, ": " after names, one line.
std::string json_store_text(const Json& value);
// The compact form of telemetry bodies: "," and ":" without blanks.
std::string json_compact_text(const Json& value);
// The backup form: 2 spaces per level, each member and item on its own line,
// {} and [] for empty ones, no line break at the end.
std::string json_backup_text(const Json& value);

// The deepest nesting of arrays and objects a JSON text may have. Deeper
// texts are refused while they are read, before any value is built, so no
// later step (copying, writing, comparing — all recursive) meets one.
inline constexpr int MAX_JSON_DEPTH = 256;

// Parses a whole JSON text. A leading byte-order mark, trailing garbage,
// invalid UTF-8 or nesting deeper than MAX_JSON_DEPTH make it fail; `error`
// then gets the reason. Objects are built in time linear in their size (a
// repeated name keeps its first place and takes the last value).
std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr);

// Appends a member to an object without looking for an earlier member of
// that name (ordered_json's own insertion searches linearly, which makes
// building a big object quadratic). The caller knows the name is new.
void append_new_member(Json& object, std::string name, Json value);

// The text member `name` of an object, or `fallback` when it is missing or not text.
std::string text_member(const Json& object, const char* name, const std::string& fallback = {});

// false, null, 0, "", [] and {} are false; everything else is true.
bool json_truth(const Json& value);

// A stored value read as a whole number: null and false are 0, true is 1, a
// fraction is cut toward zero, a text must spell a whole number (blanks around
// it and one leading "+" allowed). Nothing for anything else, or for a number
// beyond 64 bits.
std::optional<std::int64_t> json_whole_number(const Json& value);

// a + b, or nothing when the sum leaves 64 bits.
std::optional<std::int64_t> checked_add(std::int64_t a, std::int64_t b);

}  // namespace orvalis::common

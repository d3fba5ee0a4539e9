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

// Parses a whole JSON text. A leading byte-order mark, trailing garbage or
// invalid UTF-8 make it fail; `error` then gets the reason.
std::optional<Json> parse_json(std::string_view text, std::string* error = nullptr);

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

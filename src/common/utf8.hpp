// UTF-8 helpers shared by every subsystem: decoding with replacement, strict
// validation, and the white-space set used to trim codes.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvalis::common {

// Decodes bytes as UTF-8, replacing every maximal invalid subpart with one
// U+FFFD (so the bytes FF FE give two replacement characters).
std::string decode_utf8_lossy(std::string_view bytes);

// True when the bytes are well-formed UTF-8.
bool is_valid_utf8(std::string_view bytes);

// The white-space set of codes: U+0009–U+000D, U+001C–U+001F, U+0020, U+0085,
// U+00A0, U+1680, U+2000–U+200A, U+2028, U+2029, U+202F, U+205F, U+3000.
// It includes the group separator U+001D.
bool is_code_space(char32_t cp);

// Removes leading and trailing characters of the set above from valid UTF-8.
std::string trim(std::string_view text);

// Number of code points of valid UTF-8.
std::size_t code_point_count(std::string_view text);
// The first `n` code points of valid UTF-8 (all of it when shorter).
std::string first_code_points(std::string_view text, std::size_t n);

// Text from outside made harmless for a terminal or one log line: decoded as
// UTF-8 with replacement, then every control character (C0, DEL, C1: terminal escape sequences among them) and every
// bidirectional control written as \xNN or \u{NNNN}, so that no file name,
// code or server answer can drive a terminal or forge a line. With
// `keep_line_breaks` set, LF and TAB stay as they are (text of several lines);
// without it they are escaped too (the text stays one line).
std::string escape_controls(std::string_view bytes, bool keep_line_breaks = false);

// Full Unicode lower-case mapping of valid UTF-8 (no language-specific rules),
// with a fast path for ASCII text.
std::string lower_case(std::string_view text);
// The fast path: ASCII text lower-cased, or nothing when the text has any
// byte outside ASCII.
std::optional<std::string> ascii_lower_case(std::string_view text);

}  // namespace orvalis::common

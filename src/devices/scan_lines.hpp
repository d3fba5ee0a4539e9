// Cutting scanned codes out of the bytes a serial scanner sends: every
// carriage return and every line feed ends a line, empty lines are skipped,
// a line is decoded as UTF-8 (one U+FFFD per maximal invalid subpart) and
// trimmed of the code white-space set (group separators at either end go,
// inner ones stay).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::devices::scanner {

// The longest line kept while waiting for its terminator. A longer line is
// no code a scanner sends (a Data Matrix holds at most 1,556 bytes): it is
// dropped whole, up to and including its terminator, so that a device that
// never sends CR or LF cannot make the buffer grow without bound.
inline constexpr std::size_t MAX_PENDING_LINE = 64 * 1024;

// The bytes of the current connection that have not met a terminator yet.
struct LineBuffer {
    std::string pending;
    bool discarding = false;  // inside a line that is being dropped as too long
};

struct CutResult {
    std::vector<std::string> codes;  // in the order they arrived
    std::size_t dropped_lines = 0;   // lines that began to be dropped as too long
    std::size_t dropped_bytes = 0;   // bytes of such lines dropped by this call
};

// Appends `incoming` to the buffer and takes out every complete line.
CutResult cut_codes(LineBuffer& buffer, std::string_view incoming, std::size_t max_line = MAX_PENDING_LINE);

}  // namespace orvalis::devices::scanner

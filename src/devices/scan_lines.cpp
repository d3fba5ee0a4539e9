/*
 * Splits a byte stream into codes across calls: a line without its terminator waits in the
 * caller's LineBuffer until a later call completes it. With "AB" pending, the input "C\r\nD"
 * yields "ABC", skips the empty piece between CR and LF, and leaves "D" pending.
 */
#include "devices/scan_lines.hpp"

#include "common/utf8.hpp"

namespace orvalis::devices::scanner {
namespace {

bool is_terminator(char c) { return c == '\r' || c == '\n'; }

}  // namespace

CutResult cut_codes(LineBuffer& buffer, std::string_view incoming, std::size_t max_line) {
    CutResult result;
    std::size_t start = 0;
    while (start <= incoming.size()) {
        std::size_t end = start;
        while (end < incoming.size() && !is_terminator(incoming[end])) ++end;
        const std::string_view piece = incoming.substr(start, end - start);
        const bool terminated = end < incoming.size();

        if (buffer.discarding) {
            result.dropped_bytes += piece.size();
        } else if (buffer.pending.size() + piece.size() > max_line) {
            // The kept part and the new piece count together, and a line of exactly max_line bytes
            // still passes. With a limit of 4, "abc" pending and "de" arriving drops 5 bytes and
            // one line.
            result.dropped_bytes += buffer.pending.size() + piece.size();
            ++result.dropped_lines;
            buffer.pending.clear();
            buffer.pending.shrink_to_fit();
            buffer.discarding = true;
        } else if (terminated) {
            std::string code;
            if (buffer.pending.empty()) {
                code = common::trim(common::decode_utf8_lossy(piece));
            } else {
                // Raw bytes are joined before decoding, so a UTF-8 sequence split between two
                // reads stays intact.
                buffer.pending.append(piece);
                code = common::trim(common::decode_utf8_lossy(buffer.pending));
                buffer.pending.clear();
            }
            if (!code.empty()) result.codes.push_back(std::move(code));
        } else {
            buffer.pending.append(piece);
        }

        if (!terminated) break;
        buffer.discarding = false;  // the terminator ends the dropped line too
        start = end + 1;
    }
    return result;
}

}  // namespace orvalis::devices::scanner

/*
 * Checks, decodes, trims and escapes UTF-8 text. Decoding with replacement, validation and
 * trimming all step through the bytes with sequence_at, which reports both whether a sequence is
 * well-formed and how far to advance. Counting and cutting by code points look only at lead bytes
 * and so rely on valid input, while escape_controls decodes with replacement first and may be
 * given any bytes. The functions share no state.
 */
#include "common/utf8.hpp"

#include <cstdint>
#include <cstdio>

namespace orvalis::common {
namespace {

constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";

// Length of the well-formed sequence starting at `i`, or 0 when the sequence
// there is invalid; `consumed` gets the length of its maximal subpart.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& consumed) {
    const auto b = static_cast<std::uint8_t>(s[i]);
    consumed = 1;
    if (b < 0x80) return 1;
    int need = 0;
    // The range allowed for the second byte. Some lead bytes narrow it below; the bytes after the
    // second use the full 80 to BF again.
    std::uint8_t lower = 0x80, upper = 0xBF;
    if (b >= 0xC2 && b <= 0xDF) {
        need = 1;
    } else if (b == 0xE0) {
        // E0 followed by less than A0 would be an overlong form of a code point that fits in two
        // bytes; F0 with less than 90 is the same case for three bytes.
        need = 2, lower = 0xA0;
    } else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF) {
        need = 2;
    } else if (b == 0xED) {
        // ED followed by A0 or more would encode a surrogate, U+D800 to U+DFFF, which UTF-8 does
        // not allow.
        need = 2, upper = 0x9F;
    } else if (b == 0xF0) {
        need = 3, lower = 0x90;
    } else if (b >= 0xF1 && b <= 0xF3) {
        need = 3;
    } else if (b == 0xF4) {
        // F4 followed by 90 or more would lie beyond U+10FFFF, the last code point.
        need = 3, upper = 0x8F;
    } else {
        // A stray continuation byte, C0, C1 or F5 and above: none can begin a sequence, so this
        // one byte is the invalid part.
        return 0;
    }
    std::size_t j = i + 1;
    for (int k = 0; k < need; ++k, ++j) {
        if (j >= s.size()) break;
        const auto c = static_cast<std::uint8_t>(s[j]);
        if (c < lower || c > upper) break;
        lower = 0x80, upper = 0xBF;
    }
    // At least 1 in every case, so the callers' loops always advance. For E2 82 41 it is 2 and the
    // result 0: the two bytes become one replacement character, and 41 is read next as "A".
    consumed = j - i;
    return consumed == static_cast<std::size_t>(need) + 1 ? consumed : 0;
}

// Decodes the code point of a well-formed sequence of `len` bytes at `p`.
char32_t code_point(const char* p, std::size_t len) {
    const auto b0 = static_cast<std::uint8_t>(p[0]);
    if (len == 1) return b0;
    // The shift leaves the lead byte's payload bits: 1F for 2 bytes, 0F for 3, 07 for 4. E2 82 AC
    // gives 2, then 82, then 20AC.
    char32_t cp = b0 & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<std::uint8_t>(p[k]) & 0x3F);
    return cp;
}

}  // namespace

std::string decode_utf8_lossy(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        if (sequence_at(bytes, i, consumed) != 0) {
            out.append(bytes.substr(i, consumed));
        } else {
            out.append(REPLACEMENT);
        }
        i += consumed;
    }
    return out;
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size()) {
        std::size_t consumed = 0;
        if (sequence_at(bytes, i, consumed) == 0) return false;
        i += consumed;
    }
    return true;
}

bool is_code_space(char32_t cp) {
    return (cp >= 0x09 && cp <= 0x0D) || (cp >= 0x1C && cp <= 0x20) || cp == 0x85 || cp == 0xA0 ||
           cp == 0x1680 || (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 ||
           cp == 0x202F || cp == 0x205F || cp == 0x3000;
}

std::string trim(std::string_view text) {
    // Walk the sequences once, remembering where the last non-space one ends.
    std::size_t begin = text.size(), end = 0, i = 0;
    while (i < text.size()) {
        std::size_t consumed = 0;
        const std::size_t len = sequence_at(text, i, consumed);
        // An invalid sequence counts as non-space, so it is kept and stops the trimming.
        const bool space = len != 0 && is_code_space(code_point(text.data() + i, len));
        if (!space) {
            if (begin == text.size()) begin = i;
            end = i + consumed;
        }
        i += consumed;
    }
    // When there is nothing but white space, begin is still text.size() and end is 0, which gives
    // an empty string.
    return begin < end ? std::string(text.substr(begin, end - begin)) : std::string();
}

std::string first_code_points(std::string_view text, std::size_t n) {
    std::size_t count = 0, i = 0;
    for (; i < text.size(); ++i) {
        // Stops at the lead byte of code point n + 1, so the continuation bytes of the last one
        // kept stay with it. The count rises only at lead bytes, because && skips the right side
        // for the others.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == n) break;
    }
    return std::string(text.substr(0, i));
}

std::size_t code_point_count(std::string_view text) {
    std::size_t n = 0;
    for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

std::optional<std::string> ascii_lower_case(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) >= 0x80) return std::nullopt;
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

namespace {

bool needs_escape(char32_t cp) {
    // U+2028 and U+2029 are here as line and paragraph separators. LF and TAB count too; the
    // caller makes the exception for them.
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string escape_controls(std::string_view bytes, bool keep_line_breaks) {
    // After this every sequence is well-formed, which lets the loop take the length from the lead
    // byte alone and read the following bytes without a bounds check.
    const std::string text = decode_utf8_lossy(bytes);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (needs_escape(cp) && !(keep_line_breaks && (cp == U'\n' || cp == U'\t'))) {
            char buffer[16];
            if (cp < 0x80)
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
            else
                std::snprintf(buffer, sizeof buffer, "\\u{%04x}", static_cast<unsigned>(cp));
            out += buffer;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

}  // namespace orvalis::common

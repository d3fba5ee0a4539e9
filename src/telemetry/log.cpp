#include "telemetry/log.hpp"

#include <cstdio>
#include <iostream>
#include <mutex>

#include "common/utf8.hpp"

namespace orvalis::telemetry {
namespace {

std::mutex g_log_mutex;

void write_line(const std::string& message) {
    // One lock per line, so lines from the scanner thread and the event loop
    // never interleave.
    const std::lock_guard lock(g_log_mutex);
    std::cerr << message << '\n' << std::flush;
}

bool needs_escape(char32_t cp) {
    return cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) || cp == 0x061C || cp == 0x200E || cp == 0x200F ||
           (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069) || cp == 0x2028 || cp == 0x2029;
}

}  // namespace

std::string log_safe_text(std::string_view bytes, std::size_t max_chars) {
    const std::string text = common::first_code_points(common::decode_utf8_lossy(bytes), max_chars);
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t len = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t cp = len == 1 ? lead : lead & (0x7F >> len);
        for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        if (needs_escape(cp)) {
            char buffer[16];
            if (cp < 0x80) {
                std::snprintf(buffer, sizeof buffer, "\\x%02x", static_cast<unsigned>(cp));
            } else {
                std::snprintf(buffer, sizeof buffer, "\\u{%04x}", static_cast<unsigned>(cp));
            }
            out += buffer;
        } else {
            out.append(text, i, len);
        }
        i += len;
    }
    return out;
}

void log_debug(const std::string& message) { write_line(message); }
void log_info(const std::string& message) { write_line(message); }
void log_warning(const std::string& message) { write_line(message); }
void log_error(const std::string& message) { write_line(message); }

}  // namespace orvalis::telemetry

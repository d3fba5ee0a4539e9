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

}  // namespace

std::string log_safe_text(std::string_view bytes, std::size_t max_chars) {
    return common::escape_controls(common::first_code_points(common::decode_utf8_lossy(bytes), max_chars));
}

void log_debug(const std::string& message) { write_line(message); }
void log_info(const std::string& message) { write_line(message); }
void log_warning(const std::string& message) { write_line(message); }
void log_error(const std::string& message) { write_line(message); }

}  // namespace orvalis::telemetry

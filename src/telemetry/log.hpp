// The `telemetry` logger: every message, whatever its level, goes to standard
// error as one line. Messages begin with "[TELEMETRY]" by convention; the
// logger adds nothing. Never pass a secret.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvalis::telemetry {

void log_debug(const std::string& message);
void log_info(const std::string& message);
void log_warning(const std::string& message);
void log_error(const std::string& message);

// Text from outside (a server's answer, the HTTP client's failure) made fit
// for one log line: decoded as UTF-8 with replacement, cut to `max_chars`
// characters, then every control character (line breaks and terminal escape
// sequences among them) and every bidirectional control written as \xNN or
// \u{NNNN}, so a server can neither forge log lines nor drive a terminal.
std::string log_safe_text(std::string_view bytes, std::size_t max_chars);

}  // namespace orvalis::telemetry

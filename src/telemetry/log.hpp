// The `telemetry` logger: every message, whatever its level, goes to standard
// error as one line. Messages begin with "[TELEMETRY]" by convention; the
// logger adds nothing. Never pass a secret.
#pragma once

#include <string>

namespace orvalis::telemetry {

void log_debug(const std::string& message);
void log_info(const std::string& message);
void log_warning(const std::string& message);
void log_error(const std::string& message);

}  // namespace orvalis::telemetry

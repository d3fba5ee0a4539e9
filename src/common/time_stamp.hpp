#pragma once

#include <string>

namespace orvalis::common {

// The current local time formatted with strftime (default "%Y%m%d_%H%M%S",
// the form used in generated file names).
std::string local_time_stamp(const char* format = "%Y%m%d_%H%M%S");

}  // namespace orvalis::common

/*
 * Formats the current local time through a 64-byte buffer; strftime returns 0 when the result does
 * not fit, giving an empty string.
 */
#include "common/time_stamp.hpp"

#include <ctime>

#include "common/platform.hpp"

namespace orvalis::common {

std::string local_time_stamp(const char* format) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    local_time(now, local);
    char buf[64];
    const std::size_t n = std::strftime(buf, sizeof buf, format, &local);
    return std::string(buf, n);
}

}  // namespace orvalis::common

// Facts about the computer that telemetry reports, behind one small interface
// so that each platform supplies them from its own source file
// (machine_posix.cpp here). The helpers at the end are platform-neutral.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvalis::telemetry::machine {

// The 48-bit hardware (MAC) address of the network adapter chosen for the
// machine identifier, as one big-endian number; nullopt when the platform
// reports none.
std::optional<std::uint64_t> hardware_address();

// The network host name as the system reports it. Throws std::runtime_error
// when it cannot be obtained or is empty.
std::string host_name();

// The operating system's name, one blank, its release ("Linux 6.1.0-18-amd64").
// Throws std::runtime_error when it cannot be obtained.
std::string os_description();

// The local zone's offsets east of UTC in hours over the current year:
// the standard one, and the daylight-saving one when the zone observes it.
struct ZoneOffsets {
    double standard_hours = 0;
    std::optional<double> daylight_hours;
};
// nullopt when the zone cannot be read.
std::optional<ZoneOffsets> local_zone_offsets();

// ---- platform-neutral helpers -------------------------------------------------

// "02:fc:00:00:00:01" (or with "-" separators, any case) → 0x02FC00000001.
// nullopt unless the text is exactly six two-digit hexadecimal groups.
std::optional<std::uint64_t> parse_hardware_address(std::string_view text);

// From (adapter name, address text) pairs: the address of the first adapter in
// name order that is not "lo" and whose address parses and is not all zero.
std::optional<std::uint64_t> pick_hardware_address(std::vector<std::pair<std::string, std::string>> adapters);

}  // namespace orvalis::telemetry::machine

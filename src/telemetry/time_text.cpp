// Time texts of the telemetry record and events.
#include <chrono>
#include <cmath>
#include <cstdio>

#include "telemetry/machine.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {

std::string timezone_text(double offset_hours) {
    // Checked before the cast, since turning NaN, an infinity or a value too large for int into an
    // int is undefined.
    if (!std::isfinite(offset_hours) || std::fabs(offset_hours) > 99) return "unknown";
    const int hours = static_cast<int>(std::trunc(offset_hours));
    char text[16];
    // The plus is written by hand because %d writes only a minus: 3 gives "UTC +03:00".
    std::snprintf(text, sizeof text, "UTC %s%02d:00", offset_hours >= 0 ? "+" : "", hours);
    return text;
}

std::string get_timezone() {
    try {
        const auto zone = machine::local_zone_offsets();
        if (!zone) return "unknown";
        // The daylight offset wins where the zone has one; the standard offset is the fallback.
        return timezone_text(zone->daylight_hours.value_or(zone->standard_hours));
    } catch (const std::exception&) {
        return "unknown";
    }
}

std::string utc_iso(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // Both floors round down, not towards zero, so a moment before 1970 keeps a non-negative time
    // of day: one microsecond before the epoch gives 1969-12-31T23:59:59.999Z.
    const auto micros = floor<microseconds>(t);
    const auto day = floor<days>(micros);
    const year_month_day date{day};
    const hh_mm_ss time{micros - day};
    char text[40];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count() / 1000));
    return text;
}

std::string utc_now_iso() { return utc_iso(std::chrono::system_clock::now()); }

}  // namespace orvalis::telemetry

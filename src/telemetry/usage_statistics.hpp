// The user's lifetime statistics as the settings dialog shows them: the
// figures of the telemetry record's counters, and the counters by program
// version in version order.
#pragma once

#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace orvalis::telemetry {

using common::Json;

// The figures of one record; each is 0 where its counter is absent or not a
// whole number.
struct UsageStatistics {
    long long codes = 0, pdfs = 0, prints_ok = 0, prints_failed = 0, scanned = 0, launches = 0;
    std::string first_launch;            // as stored ("" when absent)
    Json by_version = Json::object();    // the record's "counters_by_version" when it is an object
    bool operator==(const UsageStatistics&) const = default;
};

// The figures of a telemetry record (load_telemetry_data's value).
UsageStatistics usage_statistics(const Json& record);

// The sort key of a version text: its "."-separated parts as whole numbers
// ("8.10" → {8, 10}); a text that does not read so ("pre-tracking", "8.x",
// "", a part beyond 64 bits) → {0}, before every numeric version. Keys compare
// element by element, a prefix first (8 before 8.0, 8.9 before 8.10).
std::vector<long long> ver_sort_key(const std::string& version);

// One row of the statistics by version: codes recognised and labels printed.
struct VersionRow {
    std::string version;
    long long codes = 0;
    long long labels = 0;
    bool operator==(const VersionRow&) const = default;
};

// The rows of `counters_by_version` (version text → counters) in version
// order, versions of equal keys in the record's order; a version whose codes
// and labels are both 0 (or absent, or unreadable) is left out.
std::vector<VersionRow> version_rows(const Json& counters_by_version);

}  // namespace orvalis::telemetry

/*
 * Reads counters out of a telemetry JSON record and tolerates damaged input: a missing or
 * malformed figure counts as 0 instead of failing the whole reading. One path fills the flat
 * totals, the other turns the per-version counters into sorted rows. The rows are ordered by a
 * numeric key parsed from the version text, so 8.10 comes after 8.9.
 */
#include "telemetry/usage_statistics.hpp"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <utility>

#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {
namespace {

// A member of an object read as a whole number; 0 when absent or unreadable.
long long whole(const Json& object, const char* name) {
    // version_rows passes in values straight from the record, which need not be objects.
    if (!object.is_object()) return 0;
    const auto it = object.find(name);
    if (it == object.end()) return 0;
    return common::json_whole_number(*it).value_or(0);
}

// One part of a version text as a whole number: blanks around it and one
// sign allowed, then decimal digits only.
std::optional<long long> version_part(std::string_view part) {
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!part.empty() && blank(part.front())) part.remove_prefix(1);
    while (!part.empty() && blank(part.back())) part.remove_suffix(1);
    bool negative = false;
    if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    // Refuses what is left empty, as in "8." or a lone "+", and a second sign such as "+-8", which
    // from_chars alone would read as -8.
    if (part.empty() || !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    long long value = 0;
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (error != std::errc() || end != part.data() + part.size()) return std::nullopt;  // beyond 64 bits
    // The digits were read without their sign, so value is at least 0 and negating it cannot
    // overflow.
    return negative ? -value : value;
}

}  // namespace

UsageStatistics usage_statistics(const Json& record) {
    UsageStatistics s;
    const Json counters = record.contains("counters") ? record["counters"] : Json::object();
    s.codes = whole(counters, CODES_RECOGNIZED_TOTAL);
    s.pdfs = whole(counters, PDFS_PROCESSED_TOTAL);
    s.prints_ok = whole(counters, PRINTS_SUCCESS_TOTAL);
    s.prints_failed = whole(counters, PRINTS_FAILED_TOTAL);
    s.scanned = whole(counters, SCANNER_CODES_TOTAL);
    s.launches = whole(record, "launches");
    s.first_launch = common::text_member(record, "first_launch");
    if (record.contains("counters_by_version") && record["counters_by_version"].is_object())
        s.by_version = record["counters_by_version"];
    return s;
}

std::vector<long long> ver_sort_key(const std::string& version) {
    std::vector<long long> key;
    std::string_view rest = version;
    for (;;) {
        const auto dot = rest.find('.');
        // Without a further dot, dot is npos and substr takes all the rest.
        const auto part = version_part(rest.substr(0, dot));
        // One unreadable part discards the parts already read: "8.x" gives {0}, not {8}.
        if (!part) return {0};
        key.push_back(*part);
        if (dot == std::string_view::npos) return key;
        rest.remove_prefix(dot + 1);
    }
}

std::vector<VersionRow> version_rows(const Json& counters_by_version) {
    std::vector<std::pair<std::vector<long long>, VersionRow>> keyed;
    if (counters_by_version.is_object()) {
        for (const auto& [version, counters] : counters_by_version.items()) {
            VersionRow row{version, whole(counters, CODES_RECOGNIZED_TOTAL), whole(counters, PRINTS_SUCCESS_TOTAL)};
            if (row.codes == 0 && row.labels == 0) continue;
            keyed.emplace_back(ver_sort_key(version), std::move(row));
        }
    }
    // Stable, because different texts can share a key: "8.1" and "8.01" both give {8, 1}.
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<VersionRow> rows;
    for (auto& k : keyed) rows.push_back(std::move(k.second));
    return rows;
}

}  // namespace orvalis::telemetry

// The statistics the settings dialog shows, from a telemetry record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "telemetry/usage_statistics.hpp"

namespace orvalis::telemetry {
namespace {

// Each case: a record as stored, and the figures it gives.
TEST(UsageStatistics, FiguresComeFromTheRecordsCounters) {
    // Figures are filled by position, so the order of the numbers follows the struct's fields.
    // Launches and first launch sit at the top of the record, the rest under "counters". A value
    // of the wrong kind costs that figure alone: "many" gives 0, while "12" beside it still gives
    // 12 and 4.5 gives 4.
    const struct {
        const char* what;
        const char* record;
        UsageStatistics figures;
    } cases[] = {
        {"every counter",
         R"({"launches": 1500, "first_launch": "2025-03-14T08:15:00.123Z",
             "counters": {"codes_recognized_total": 1234567, "pdfs_processed_total": 2048,
                          "prints_success_total": 10000, "prints_failed_total": 3, "scanner_codes_total": 12},
             "counters_by_version": {"8.4": {"codes_recognized_total": 7}}})",
         {1234567, 2048, 10000, 3, 12, 1500, "2025-03-14T08:15:00.123Z",
          Json::parse(R"({"8.4": {"codes_recognized_total": 7}})")}},
        {"a new installation", R"({})", {}},
        {"absent and unreadable counters are 0, whole-number texts and fractions cut toward zero count",
         R"({"launches": "many", "first_launch": 5,
             "counters": {"codes_recognized_total": "12", "pdfs_processed_total": 4.5, "prints_failed_total": 2}})",
         {12, 4, 0, 2, 0, 0, "", Json::object()}},
        {"counters that are not an object", R"({"counters": [1, 2], "launches": 3})", {0, 0, 0, 0, 0, 3, "", Json::object()}},
        {"versions that are not an object", R"({"counters_by_version": [1]})", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UsageStatistics s = usage_statistics(Json::parse(c.record));
        // The comparison is a plain bool, so the fields are printed by hand. A field added to the
        // struct needs adding here to show up in a failure.
        EXPECT_TRUE(s == c.figures) << s.codes << " " << s.pdfs << " " << s.prints_ok << " " << s.prints_failed << " "
                                    << s.scanned << " " << s.launches << " " << s.first_launch << " " << s.by_version;
    }
}

TEST(UsageStatistics, VersionKeysReadDottedWholeNumbers) {
    using Key = std::vector<long long>;
    // One bad part spoils the whole key: "8.x" gives {0}, not {8, 0}. Empty parts, as in "8." or
    // "8..4", and numbers too big for long long do the same. Leading zeros drop out, so "08.02"
    // reads as {8, 2}, but "8" and "8.0" stay different keys.
    const struct {
        const char* version;
        Key key;
    } cases[] = {
        {"8.4", {8, 4}},
        {"8.10", {8, 10}},
        {"8", {8}},
        {"8.0", {8, 0}},
        {"10.0.1", {10, 0, 1}},
        {"08.02", {8, 2}},
        {"pre-tracking", {0}},
        {"", {0}},
        {"8.", {0}},
        {".8", {0}},
        {"8.x", {0}},
        {"8..4", {0}},
        {"99999999999999999999", {0}},
    };
    for (const auto& c : cases) EXPECT_EQ(ver_sort_key(c.version), c.key) << c.version;
}

// Each case: counters by version as stored, and the versions listed, in order.
TEST(UsageStatistics, VersionRowsComeInVersionOrderWithoutEmptyVersions) {
    // Keys compare number by number, so 8.2 comes before 8.10, where plain text order would
    // reverse them. In the case of equal keys all three read as {0}, so "beta" stays ahead of "0"
    // only if the sort is stable and the parsed JSON keeps its written order. Version 8.3 with 9
    // scanner codes is dropped, because codes scanned do not keep a row.
    const struct {
        const char* what;
        const char* by_version;
        std::vector<std::string> listed;
    } cases[] = {
        {"numeric order, pre-tracking first",
         R"({"8.10": {"codes_recognized_total": 1}, "8.2": {"codes_recognized_total": 2},
             "pre-tracking": {"codes_recognized_total": 3}})",
         {"pre-tracking", "8.2", "8.10"}},
        {"a prefix first",
         R"({"8.9": {"codes_recognized_total": 1}, "8.0": {"codes_recognized_total": 1},
             "8": {"codes_recognized_total": 1}})",
         {"8", "8.0", "8.9"}},
        {"equal keys keep the record's order",
         R"({"beta": {"codes_recognized_total": 1}, "0": {"codes_recognized_total": 1},
             "pre-tracking": {"codes_recognized_total": 1}})",
         {"beta", "0", "pre-tracking"}},
        {"nothing counted is left out, labels alone count",
         R"({"8.3": {"codes_recognized_total": 0, "prints_success_total": 0, "scanner_codes_total": 9},
             "8.4": {"prints_success_total": 4}, "8.5": {}})",
         {"8.4"}},
        {"unreadable counters count as 0",
         R"({"8.3": {"codes_recognized_total": "many"}, "8.4": 12, "8.5": {"codes_recognized_total": "7"}})",
         {"8.5"}},
        {"not an object", R"([1, 2])", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> listed;
        // Just the names and their order are compared; the figures in the rows are not looked at.
        for (const auto& row : version_rows(Json::parse(c.by_version))) listed.push_back(row.version);
        EXPECT_EQ(listed, c.listed) << c.what;
    }
}

}  // namespace
}  // namespace orvalis::telemetry

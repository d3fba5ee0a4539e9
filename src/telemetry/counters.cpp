// Usage counters: totals and totals per product version, in the record.
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "telemetry/record_fields.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {
using namespace record_fields;
using std::int64_t;

// The read, both additions and the save run inside one Transaction, and both sums are ready before
// either counter is assigned, so an exception on the way saves neither. With a stored total of 10,
// nothing yet under the current version and an amount of 3, it saves 13 and 3 and returns 13, the
// total across versions.
std::int64_t increment_counter(const std::string& name, std::int64_t amount) {
    const state::Transaction tx;
    Json data = load_telemetry_data();
    const std::string what = "счётчик «" + name + "»";

    // Both members first: adding one to the record may move the other.
    object_member(data, "counters", "поле «counters»");
    object_member(data, "counters_by_version", "поле «counters_by_version»");
    Json& counters = data["counters"];
    Json& by_version = data["counters_by_version"];

    const auto current = counters.find(name);
    const int64_t total = checked_sum(current == counters.end() ? 0 : whole_number(*current, what), amount, what);

    const std::string version = current_product_version();
    // The version's entry is added inside by_version and not to data itself, so the counters
    // reference taken above stays valid.
    Json& mine = object_member(by_version, version, "поле «counters_by_version." + version + "»");
    const auto mine_current = mine.find(name);
    const int64_t version_total =
        checked_sum(mine_current == mine.end() ? 0 : whole_number(*mine_current, what), amount, what);

    counters[name] = total;
    mine[name] = version_total;
    save_telemetry_data(data);
    return total;
}

Json get_counters() { return object_copy(load_telemetry_data(), "counters"); }

Json get_counters_by_version() { return object_copy(load_telemetry_data(), "counters_by_version"); }

// Each increment loads and saves the record on its own, so a failure partway keeps the earlier
// ones. The folder counter rises by one per call, whatever the number of files: 12 codes from 5
// files with source "folder" add 12, 1 and 5.
Json increment_pdf_codes(std::int64_t codes, std::int64_t files, const std::string& source) {
    increment_counter(CODES_RECOGNIZED_TOTAL, codes);
    if (source == "folder") increment_counter(FOLDERS_PROCESSED_TOTAL, 1);
    increment_counter(PDFS_PROCESSED_TOTAL, files);
    return get_counters();
}

// The attempt is saved before its outcome, so an exception between the two increments leaves an
// attempt counted as neither success nor failure.
Json increment_print_attempt(bool success) {
    increment_counter(PRINTS_ATTEMPTED_TOTAL, 1);
    increment_counter(success ? PRINTS_SUCCESS_TOTAL : PRINTS_FAILED_TOTAL, 1);
    return get_counters();
}

Json increment_scanner_code() {
    increment_counter(SCANNER_CODES_TOTAL, 1);
    return get_counters();
}

std::string current_product_version() { return ecosystem::PRODUCT_VERSION; }


}  // namespace orvalis::telemetry

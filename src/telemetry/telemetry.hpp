// The local telemetry record (launches, opt-out flag, usage counters in total
// and per product version), the machine identifier shared with the vendor's
// other programs, and the machine description every telemetry event carries.
//
// Nothing is kept in memory: every call reads the record from the store and
// every change writes it back at once, inside a state::Transaction, so that
// changes from the event loop, the scanner thread and other processes never
// overwrite each other.
#pragma once

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

#include "common/json_text.hpp"

namespace orvalis::telemetry {

using common::Json;

// State key of the record, and the record layout written by this version.
inline constexpr const char* K_TELEMETRY = "Telemetry";
inline constexpr int SCHEMA_VERSION = 2;
// Shared profile value holding the machine identifier.
inline constexpr const char* K_SHARED_HWID = "hwid";
// Key of counters_by_version for totals counted before the per-version split.
inline constexpr const char* PRE_TRACKING = "pre-tracking";

// Counter names.
inline constexpr const char* CODES_RECOGNIZED_TOTAL = "codes_recognized_total";
inline constexpr const char* PDFS_PROCESSED_TOTAL = "pdfs_processed_total";
inline constexpr const char* FOLDERS_PROCESSED_TOTAL = "folders_processed_total";
inline constexpr const char* PRINTS_ATTEMPTED_TOTAL = "prints_attempted_total";
inline constexpr const char* PRINTS_SUCCESS_TOTAL = "prints_success_total";
inline constexpr const char* PRINTS_FAILED_TOTAL = "prints_failed_total";
inline constexpr const char* SCANNER_CODES_TOTAL = "scanner_codes_total";

// A stored record that cannot be used as it is: a schema_version or counter
// that is not a whole number (a hand-edited backup can bring one in), a
// counter object that is not an object, a counter beyond 64 bits. It reaches
// the caller of the load or raise that met it; nothing is written.
class RecordError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// ---- machine identifier and description -------------------------------------

// The machine identifier: the shared value "hwid" when it is a text of exactly
// 16 characters (returned as it is); otherwise derived from the MAC address,
// host name and profile folder name (a random UUID when one of them is
// missing) and written to the shared value (a failed write is ignored).
std::string generate_hwid();

// The identifier of a source text: the first 16 characters of its lower-case
// hexadecimal SHA-256.
std::string derive_hwid(std::string_view source_text);

// The source text of the identifier: the 48-bit MAC as a decimal number,
// ":", the host name, ":", the profile folder name.
std::string hwid_source_text(std::uint64_t mac, const std::string& host, const std::string& user);

// {hwid, hwid_hash, machine, os, username, runtime_version}, or {error: text}
// when one of them cannot be obtained.
Json get_machine_info();

// The version of the C++ runtime the program was built with, dotted numbers.
std::string runtime_version();

// ---- time texts -----------------------------------------------------------------

// "UTC +03:00" for the local zone: its daylight-saving offset when the zone
// observes daylight saving at all, else its standard offset; "unknown" when
// the zone cannot be read.
std::string get_timezone();

// The zone text of an offset in hours east of UTC: "UTC ", "+" unless the
// offset is negative, the hours cut toward zero and padded with zeros to two
// characters (a minus sign counts), ":00". -3 → "UTC -3:00", 5.5 → "UTC +05:00".
std::string timezone_text(double offset_hours);

// "2024-03-05T07:08:09.123Z": UTC, milliseconds cut (not rounded), 24 characters.
std::string utc_now_iso();
std::string utc_iso(std::chrono::system_clock::time_point t);

// ---- the record ----------------------------------------------------------------------

// The stored record with missing fields given their defaults and an older
// layout migrated, or a new record when none is stored. Never writes the
// record (it does store the shared identifier when that is missing).
// Throws RecordError when the stored schema_version is not a whole number.
Json load_telemetry_data();
void save_telemetry_data(const Json& data);

bool is_telemetry_enabled();
// Stores the flag and logs "[TELEMETRY] opt-out set to: enabled=True|False".
void set_telemetry_enabled(bool enabled);

// Counts one program start; returns the saved record.
Json track_launch();

// Adds `amount` to the lifetime counter and to the counter of the current
// product version; returns the new lifetime total. Throws RecordError when a
// stored value of that counter is not a whole number.
std::int64_t increment_counter(const std::string& name, std::int64_t amount = 1);

// Copies of `counters` and `counters_by_version` (empty objects when absent).
Json get_counters();
Json get_counters_by_version();

// One processed PDF (or `files` of them); source "folder" also counts a folder.
// Each returns get_counters() after the change.
Json increment_pdf_codes(std::int64_t codes, std::int64_t files = 1, const std::string& source = "pdf");
Json increment_print_attempt(bool success);
Json increment_scanner_code();

// PRODUCT_VERSION as text: the per-version counter key and the client version.
std::string current_product_version();

}  // namespace orvalis::telemetry

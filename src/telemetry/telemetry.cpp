/*
 * Keeps the launch count, opt-out flag and usage counters as one JSON record in the state store,
 * and derives the machine identifier that goes with it. A change opens a state::Transaction, loads
 * the record through load_telemetry_data, edits that copy and saves it whole. Loading fills gaps,
 * migrates an old layout and calls generate_hwid, so even a read may write the shared identifier.
 * A stored value that cannot be used throws RecordError before the save, which leaves the stored
 * record as it was.
 */
#include "telemetry/telemetry.hpp"

#include <openssl/rand.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <random>
#include <stdexcept>

#include "common/platform.hpp"
#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "telemetry/log.hpp"
#include "telemetry/machine.hpp"
#include "telemetry/security.hpp"

namespace orvalis::telemetry {
namespace {

using std::int64_t;

RecordError record_error(const std::string& what, const std::string& problem) {
    return RecordError("В записи телеметрии " + what + " " + problem);
}

// A stored value read as a whole number, as a counter or the layout version
// is read before use: null and false are 0, true is 1, a fraction is cut
// toward zero, a text must spell a whole number. Anything else (a hand-edited
// "abc", an object, a number beyond 64 bits) throws.
int64_t whole_number(const Json& v, const std::string& what) {
    // Builds the error only when called, so good values never pay for turning the value into text.
    const auto bad = [&] { return record_error(what, "не является целым числом: " + common::json_compact_text(v)); };
    switch (v.type()) {
        case Json::value_t::null: return 0;
        case Json::value_t::boolean: return v.get<bool>() ? 1 : 0;
        case Json::value_t::number_integer: return v.get<int64_t>();
        case Json::value_t::number_unsigned: {
            const auto u = v.get<std::uint64_t>();
            // Unsigned values reach 2^64 - 1, but the result is signed, so anything above 2^63 - 1
            // is refused rather than wrapped to a negative number.
            if (u > static_cast<std::uint64_t>(std::numeric_limits<int64_t>::max())) throw bad();
            return static_cast<int64_t>(u);
        }
        case Json::value_t::number_float: {
            // 2.9 becomes 2 and -2.9 becomes -2. NaN and infinity pass through trunc unchanged,
            // and converting them or an out-of-range double to an integer is undefined, hence the
            // test before the cast.
            const double cut = std::trunc(v.get<double>());
            // 2^63 is exactly representable; every double below it in range fits.
            if (!std::isfinite(cut) || cut < -9223372036854775808.0 || cut >= 9223372036854775808.0) throw bad();
            return static_cast<int64_t>(cut);
        }
        case Json::value_t::string: {
            std::string_view s = v.get_ref<const std::string&>();
            // The range from tab to carriage return also covers line feed, vertical tab and form
            // feed.
            const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
            while (!s.empty() && blank(s.front())) s.remove_prefix(1);
            while (!s.empty() && blank(s.back())) s.remove_suffix(1);
            // std::from_chars accepts a leading minus but no plus, so one plus is removed by hand
            // and a second sign after it is refused: " +12 " gives 12, while "+-5" and "++5"
            // throw.
            const bool plus = !s.empty() && s.front() == '+';
            if (plus) s.remove_prefix(1);
            if (s.empty() || s.front() == '+' || (plus && s.front() == '-')) throw bad();
            int64_t n = 0;
            const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
            // Parsing stops at the first character that is not a digit, so "12a" is caught by end
            // falling short of the text's end. A number beyond 64 bits is reported through ec.
            if (ec != std::errc() || end != s.data() + s.size()) throw bad();
            return n;
        }
        default: throw bad();
    }
}

int64_t checked_sum(int64_t a, int64_t b, const std::string& what) {
    // Compares against the limit less b instead of adding first, because signed overflow is
    // undefined. With a at the maximum and b = 1, a > maximum - 1 holds and the sum is refused.
    if ((b > 0 && a > std::numeric_limits<int64_t>::max() - b) || (b < 0 && a < std::numeric_limits<int64_t>::min() - b))
        throw record_error(what, "выходит за пределы 64-битного целого");
    return a + b;
}

// The object member `name` of `parent`, made an empty object when absent or
// null. Throws when it holds anything else, so that a change never replaces
// data it cannot read.
Json& object_member(Json& parent, const std::string& name, const std::string& what) {
    auto it = parent.find(name);
    if (it == parent.end() || it->is_null()) return parent[name] = Json::object();
    if (!it->is_object()) throw record_error(what, "не является объектом");
    return *it;
}

// A copy of the object member for reading; empty when absent or not an object.
Json object_copy(const Json& parent, const char* name) {
    const auto it = parent.find(name);
    return it != parent.end() && it->is_object() ? *it : Json::object();
}

// Serves both as the first record of a machine and as the source of defaults for fields missing
// from a stored one. A missing first_launch therefore gets the time of the load, and keeps it only
// if the caller saves.
Json new_record(const std::string& hwid) {
    Json record = Json::object();
    record["schema_version"] = SCHEMA_VERSION;
    record["hwid"] = hwid;
    record["launches"] = 0;
    record["first_launch"] = utc_now_iso();
    record["last_launch"] = nullptr;
    record["telemetry_enabled"] = true;
    record["counters"] = Json::object();
    record["counters_by_version"] = Json::object();
    return record;
}

// Brings a stored record to the current layout; a second run changes nothing.
// Layout 1 had no per-version counters: totals counted until now are kept as
// "pre-tracking" unless per-version counters were already filled.
void migrate_telemetry(Json& data) {
    const auto it = data.find("schema_version");
    // An absent version means layout 1. A stored null reads as 0 and is migrated as well, while
    // the text "2" counts as current.
    const int64_t version = it == data.end() ? 1 : whole_number(*it, "поле «schema_version»");
    if (version >= 2) return;
    const Json counters = data.contains("counters") ? data["counters"] : Json::object();
    Json by_version = data.contains("counters_by_version") ? data["counters_by_version"] : Json::object();
    if (common::json_truth(counters) && !common::json_truth(by_version)) {
        by_version = Json::object();
        // The totals are copied, not moved: counters of {"scanner_codes_total": 5} stay as
        // lifetime totals and also appear under "pre-tracking".
        by_version[PRE_TRACKING] = counters;
    }
    data["counters_by_version"] = std::move(by_version);
    data["schema_version"] = SCHEMA_VERSION;
}

// The last component of the home folder ("C:\Users\ivan" → "ivan").
std::string user_folder_name() {
    // The generic form uses forward slashes on Windows too, so one separator is enough for the
    // search below. The bytes are then copied one by one, since a char8_t string does not convert
    // to std::string.
    const std::u8string generic = common::home_dir().generic_u8string();
    std::string path(generic.begin(), generic.end());
    while (!path.empty() && path.back() == '/') path.pop_back();
    const std::size_t slash = path.rfind('/');
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // A home folder that is only a root such as "/" is empty after the trailing slashes are
    // removed, so it has no name to offer.
    if (name.empty()) throw std::runtime_error("не удалось определить папку пользователя");
    return common::decode_utf8_lossy(name);
}

// A fresh version-4 UUID in its canonical 36-character lower-case form.
std::string random_uuid_text() {
    unsigned char b[16];
    // RAND_bytes returns 1 only on success; otherwise every byte is filled again from
    // std::random_device.
    if (RAND_bytes(b, sizeof b) != 1) {
        std::random_device rd;
        for (auto& byte : b) byte = static_cast<unsigned char>(rd());
    }
    // The masks keep the random low bits and force the fixed high ones: 0xFF becomes 0x4F here and
    // 0xBF in byte 8.
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

// A part that cannot be obtained throws, and generate_hwid then falls back to a random UUID. No
// identifier is derived from a partial text.
std::string machine_source_text() {
    const auto mac = machine::hardware_address();
    if (!mac) throw std::runtime_error("сетевой адрес (MAC) не найден");
    return hwid_source_text(*mac, common::decode_utf8_lossy(machine::host_name()), user_folder_name());
}

}  // namespace

// ---- machine identifier and description -------------------------------------------

std::string derive_hwid(std::string_view source_text) { return sha256_hex(source_text).substr(0, 16); }

// The identifier is a hash of this text, so changing the order, separators or number format gives
// a machine another identifier wherever none is stored. For example, MAC 256, host "PC" and user
// "anna" give "256:PC:anna".
std::string hwid_source_text(std::uint64_t mac, const std::string& host, const std::string& user) {
    return std::to_string(mac) + ":" + host + ":" + user;
}

std::string generate_hwid() {
    const state::Transaction tx;  // another process may be deriving it too
    const Json stored = state::get_shared(K_SHARED_HWID);
    if (stored.is_string()) {
        const auto& text = stored.get_ref<const std::string&>();
        // Length is counted in code points, not bytes, and the characters need not be hexadecimal.
        // Any other value is replaced below.
        if (common::code_point_count(text) == 16) return text;
    }
    std::string hwid;
    try {
        hwid = derive_hwid(machine_source_text());
    } catch (const std::exception& e) {
        log_debug(std::string("[TELEMETRY] machine identifier from a random UUID: ") + e.what());
        hwid = derive_hwid(random_uuid_text());
    }
    // Still inside the transaction opened before the read, so the check and the write act as one
    // step towards other processes.
    try {
        state::set_shared(K_SHARED_HWID, hwid);
    } catch (const std::exception&) {
        // Not stored: the next start derives it again.
    }
    return hwid;
}

// The numbers are compiler macros fixed at build time. Clang is tested first because it can also
// define __GNUC__ or _MSC_VER. For MSVC, _MSC_VER 1938 gives "19.38", and the last five digits of
// _MSC_FULL_VER form the third part.
std::string runtime_version() {
#if defined(__clang__)
    return std::to_string(__clang_major__) + "." + std::to_string(__clang_minor__) + "." +
           std::to_string(__clang_patchlevel__);
#elif defined(__GNUC__)
    return std::to_string(__GNUC__) + "." + std::to_string(__GNUC_MINOR__) + "." + std::to_string(__GNUC_PATCHLEVEL__);
#elif defined(_MSC_VER)
    return std::to_string(_MSC_VER / 100) + "." + std::to_string(_MSC_VER % 100) + "." +
           std::to_string(_MSC_FULL_VER % 100000);
#else
    return "0";
#endif
}

// The result is all or nothing: one failing fact discards those already gathered and leaves only
// the error text. System texts pass through decode_utf8_lossy because JSON strings must be valid
// UTF-8.
Json get_machine_info() {
    try {
        Json info = Json::object();
        const std::string hwid = generate_hwid();
        info["hwid"] = hwid;
        info["hwid_hash"] = encrypt_telemetry(hwid);
        info["machine"] = common::decode_utf8_lossy(machine::host_name());
        info["os"] = common::decode_utf8_lossy(machine::os_description());
        info["username"] = user_folder_name();
        info["runtime_version"] = runtime_version();
        return info;
    } catch (const std::exception& e) {
        Json failed = Json::object();
        failed["error"] = common::decode_utf8_lossy(e.what());
        return failed;
    }
}

// ---- time texts -----------------------------------------------------------------------

std::string timezone_text(double offset_hours) {
    // Must come before the cast, since converting NaN or a huge double to int is undefined. The
    // bound also keeps the hours to two digits.
    if (!std::isfinite(offset_hours) || std::fabs(offset_hours) > 99) return "unknown";
    const int hours = static_cast<int>(std::trunc(offset_hours));
    char text[16];
    std::snprintf(text, sizeof text, "UTC %s%02d:00", offset_hours >= 0 ? "+" : "", hours);
    return text;
}

std::string get_timezone() {
    try {
        const auto zone = machine::local_zone_offsets();
        if (!zone) return "unknown";
        // The daylight offset wins whatever the date: a zone with 1.0 standard and 2.0 daylight
        // gives "UTC +02:00" in winter too.
        return timezone_text(zone->daylight_hours.value_or(zone->standard_hours));
    } catch (const std::exception&) {
        return "unknown";
    }
}

std::string utc_iso(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    // floor rounds down even before 1970, so the time of day is never negative. One microsecond
    // before the epoch falls on day -1 and gives "1969-12-31T23:59:59.999Z".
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

// ---- the record ---------------------------------------------------------------------------

Json load_telemetry_data() {
    // Callers that change the record already hold a Transaction when they get here, and
    // generate_hwid opens one more, so transactions must be able to nest.
    const state::Transaction tx;
    Json data = state::get(K_TELEMETRY);
    // Every load makes sure the shared identifier exists.
    const std::string hwid = generate_hwid();
    // A stored value of any other JSON type is treated like no record. The new one exists only in
    // memory until a caller saves it.
    if (!data.is_object()) return new_record(hwid);

    // Missing fields get their defaults; schema_version is left to the
    // migration, since a record without it is of layout 1.
    const Json defaults = new_record(hwid);
    for (const auto& [name, value] : defaults.items()) {
        // Only absent names are filled: a member holding null keeps it, and members unknown to
        // this layout are left alone.
        if (name != "schema_version" && !data.contains(name)) data[name] = value;
    }
    migrate_telemetry(data);
    return data;
}

void save_telemetry_data(const Json& data) { state::set(K_TELEMETRY, data); }

// Loading fills an absent flag with true, so telemetry counts as enabled until it is switched off.
bool is_telemetry_enabled() {
    const Json data = load_telemetry_data();
    const auto it = data.find("telemetry_enabled");
    return it == data.end() || common::json_truth(*it);
}

void set_telemetry_enabled(bool enabled) {
    {
        // The inner block ends the transaction before the log call, so the store is not held while
        // logging.
        const state::Transaction tx;
        Json data = load_telemetry_data();
        data["telemetry_enabled"] = enabled;
        save_telemetry_data(data);
    }
    log_info(std::string("[TELEMETRY] opt-out set to: enabled=") + (enabled ? "True" : "False"));
}

Json track_launch() {
    const state::Transaction tx;
    Json data = load_telemetry_data();
    // A null count is read as 0 and becomes 1; a stored text "41" becomes the number 42. At the
    // 64-bit maximum this throws and nothing is saved.
    data["launches"] = checked_sum(whole_number(data["launches"], "поле «launches»"), 1, "поле «launches»");
    data["last_launch"] = utc_now_iso();
    save_telemetry_data(data);
    return data;
}

// Computes both new values before assigning either, so a bad stored value or an overflow throws
// with the stored record untouched. The transaction covers load to save; without it two callers
// could read the same total and lose one increment.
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
    // A counter not yet present starts from 0, so new names need no registration.
    const int64_t total = checked_sum(current == counters.end() ? 0 : whole_number(*current, what), amount, what);

    const std::string version = current_product_version();
    // The first count under a new product version creates that version's object here. Counts of
    // earlier versions stay under their own keys.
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

// Each increment loads and saves the record in a transaction of its own. The closing get_counters
// reads the store again, so the result may include changes made elsewhere in the meantime.
Json increment_pdf_codes(std::int64_t codes, std::int64_t files, const std::string& source) {
    increment_counter(CODES_RECOGNIZED_TOTAL, codes);
    if (source == "folder") increment_counter(FOLDERS_PROCESSED_TOTAL, 1);
    increment_counter(PDFS_PROCESSED_TOTAL, files);
    return get_counters();
}

Json increment_print_attempt(bool success) {
    increment_counter(PRINTS_ATTEMPTED_TOTAL, 1);
    // Each call raises the attempts and exactly one of the two outcome counters.
    increment_counter(success ? PRINTS_SUCCESS_TOTAL : PRINTS_FAILED_TOTAL, 1);
    return get_counters();
}

Json increment_scanner_code() {
    increment_counter(SCANNER_CODES_TOTAL, 1);
    return get_counters();
}

std::string current_product_version() { return ecosystem::PRODUCT_VERSION; }

}  // namespace orvalis::telemetry

// The telemetry record: its defaults, its migration, loading and saving, the
// launch count and the opt-out.
#include "common/json_text.hpp"
#include "state/state.hpp"
#include "telemetry/log.hpp"
#include "telemetry/record_fields.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {

namespace record_fields {

RecordError record_error(const std::string& what, const std::string& problem) {
    return RecordError("В записи телеметрии " + what + " " + problem);
}

// A stored counter or the layout version as a whole number (see
// common::json_whole_number); anything else throws.
std::int64_t whole_number(const Json& v, const std::string& what) {
    if (const auto n = common::json_whole_number(v)) return *n;
    throw record_error(what, "не является целым числом: " + common::json_compact_text(v));
}

std::int64_t checked_sum(std::int64_t a, std::int64_t b, const std::string& what) {
    if (const auto sum = common::checked_add(a, b)) return *sum;
    throw record_error(what, "выходит за пределы 64-битного целого");
}

Json& object_member(Json& parent, const std::string& name, const std::string& what) {
    auto it = parent.find(name);
    if (it == parent.end() || it->is_null()) return parent[name] = Json::object();
    if (!it->is_object()) throw record_error(what, "не является объектом");
    return *it;
}

Json object_copy(const Json& parent, const char* name) {
    const auto it = parent.find(name);
    return it != parent.end() && it->is_object() ? *it : Json::object();
}

}  // namespace record_fields

namespace {
using namespace record_fields;
using std::int64_t;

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
    const int64_t version = it == data.end() ? 1 : whole_number(*it, "поле «schema_version»");
    if (version >= 2) return;
    const Json counters = data.contains("counters") ? data["counters"] : Json::object();
    Json by_version = data.contains("counters_by_version") ? data["counters_by_version"] : Json::object();
    if (common::json_truth(counters) && !common::json_truth(by_version)) {
        by_version = Json::object();
        by_version[PRE_TRACKING] = counters;
    }
    data["counters_by_version"] = std::move(by_version);
    data["schema_version"] = SCHEMA_VERSION;
}

// The last component of the home folder ("C:\Users\ivan" → "ivan").

}  // namespace

Json load_telemetry_data() {
    const state::Transaction tx;
    Json data = state::get(K_TELEMETRY);
    // Every load makes sure the shared identifier exists.
    const std::string hwid = generate_hwid();
    if (!data.is_object()) return new_record(hwid);

    // Missing fields get their defaults; schema_version is left to the
    // migration, since a record without it is of layout 1.
    const Json defaults = new_record(hwid);
    for (const auto& [name, value] : defaults.items()) {
        if (name != "schema_version" && !data.contains(name)) data[name] = value;
    }
    migrate_telemetry(data);
    return data;
}

void save_telemetry_data(const Json& data) { state::set(K_TELEMETRY, data); }

bool is_telemetry_enabled() {
    const Json data = load_telemetry_data();
    const auto it = data.find("telemetry_enabled");
    return it == data.end() || common::json_truth(*it);
}

void set_telemetry_enabled(bool enabled) {
    {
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
    data["launches"] = checked_sum(whole_number(data["launches"], "поле «launches»"), 1, "поле «launches»");
    data["last_launch"] = utc_now_iso();
    save_telemetry_data(data);
    return data;
}


}  // namespace orvalis::telemetry

/*
 * Turns telemetry events into signed JSON requests, judges the result of a delivery attempt and
 * keeps undelivered events in a queue in the state store. Payloads grow from a common base, and
 * signing comes last, because a field merged afterwards would not be in the signed body. The
 * judging functions change no state: they hand back a verdict with a log line and level for the
 * caller to act on. Queue updates read, change and write within one state::Transaction, so that an
 * event added by another writer is not lost.
 */
#include "telemetry/events.hpp"

#include <algorithm>

#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "telemetry/log.hpp"
#include "telemetry/security.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::telemetry {
namespace {

// New events are appended, so the oldest stand at the front: with 203 entries and a limit of 200
// the first three go. The size check also keeps the iterator arithmetic from reaching before
// begin().
void keep_newest(Json& queue) {
    if (queue.size() > MAX_QUEUE_SIZE) queue.erase(queue.begin(), queue.end() - MAX_QUEUE_SIZE);
}

}  // namespace

Json base_payload(const std::string& event, const std::string& version) {
    const Json record = load_telemetry_data();
    const Json machine = get_machine_info();
    Json p = Json::object();
    p["event"] = event;
    p["client_version"] = version.empty() ? current_product_version() : version;
    // The plain identifier comes from the telemetry record, but its hash comes from the machine
    // description, which holds nothing except an "error" member when get_machine_info failed.
    p["hwid"] = common::text_member(record, "hwid");
    p["hwid_hash"] = common::text_member(machine, "hwid_hash");
    p["launch_no"] = record.contains("launches") ? record["launches"] : Json(0);
    p["first_launch"] = common::text_member(record, "first_launch");
    p["machine"] = common::text_member(machine, "machine");
    p["username"] = common::text_member(machine, "username");
    p["os"] = common::text_member(machine, "os");
    p["runtime_version"] = common::text_member(machine, "runtime_version");
    p["timezone"] = get_timezone();
    p["ts"] = utc_now_iso();
    p["counters"] = record.contains("counters") ? record["counters"] : Json::object();
    p["counters_by_version"] = record.contains("counters_by_version") ? record["counters_by_version"] : Json::object();
    return p;
}

Json build_launch_payload(const std::string& ip, const std::string& version) {
    Json p = base_payload("launch", version);
    p["ip"] = ip;
    return p;
}

void merge_fields(Json& payload, const Json& fields) {
    for (const auto& [name, value] : fields.items()) payload[name] = value;
}

Json as_replay(const Json& payload) {
    Json copy = payload;
    // A flags member that is absent or not an object gives way to a new object, since setting a
    // key on a string or number would throw.
    Json flags = copy.contains("flags") && copy["flags"].is_object() ? copy["flags"] : Json::object();
    flags["replay"] = true;
    copy["flags"] = std::move(flags);
    return copy;
}

std::string code_prefix(const std::string& code, std::size_t n) { return common::first_code_points(code, n); }

std::string template_name(const std::string& path) {
    if (path.empty()) return "default";
    // Both separators count on every platform, so "C:\forms\a.txt" gives "a.txt" off Windows too.
    // A path that ends in a separator gives an empty name, not "default".
    const auto cut = path.find_last_of("\\/");
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

Request make_request(const Json& payload, const std::string& secret) {
    Request r;
    r.body = common::json_compact_text(payload);
    // The version is taken from the payload and not from the running program, so an event queued
    // before an update is still sent under the version it was created with.
    const std::string version = common::text_member(payload, "client_version", "8.2");
    r.headers = {{"Content-Type", "application/json; charset=utf-8"},
                 {"X-OV-Signature", compute_hmac(secret, r.body)},
                 {"X-OV-Version", version},
                 {"User-Agent", "Orvalis/" + version}};
    return r;
}

// The status alone decides the verdict: 2xx is Done whatever the body says, 400 and 401 drop the
// event, and the rest, such as 302, 404 or 503, ask for a retry. The body only shapes the log
// line.
Judgement judge_answer(const Json& payload, int status, const std::optional<std::string>& body, int attempt) {
    const std::string of = " (attempt " + std::to_string(attempt) + "/" + std::to_string(MAX_RETRIES) + ")";
    if (status >= 200 && status <= 299) {
        const auto parsed = common::parse_json(body.value_or(""));
        // An empty or unreadable body does not parse either, but it passes this check and is
        // logged below with the event's name.
        if (!parsed && !body.value_or("").empty())
            return {Verdict::Done, "[TELEMETRY] ok " + std::to_string(status), 1};
        std::string tag;
        if (parsed && parsed->is_object()) {
            if (common::json_truth(parsed->value("duplicate", Json(false)))) {
                tag = " (duplicate)";
            } else if (common::json_truth(parsed->value("stale", Json(false)))) {
                tag = " (stale)";
            }
        }
        return {Verdict::Done, "[TELEMETRY] " + common::text_member(payload, "event", "?") + " ok " + std::to_string(status) + tag, 1};
    }
    if (status == 400 || status == 401) {
        const std::string text = body ? log_safe_text(*body, 300) : "<no body>";
        return {Verdict::DropForGood,
                "[TELEMETRY] non-retryable " + std::to_string(status) + ": " + text + " — событие удаляется", 2};
    }
    const std::string text = body ? log_safe_text(*body, 200) : "<no body>";
    return {Verdict::Retry, "[TELEMETRY] retryable " + std::to_string(status) + of + ": " + text, 0};
}

// The attempt number is only put into the text. Retry is returned even when it equals MAX_RETRIES,
// so the caller has to stop the loop itself.
Judgement judge_timeout(int attempt) {
    return {Verdict::Retry,
            "[TELEMETRY] timeout (attempt " + std::to_string(attempt) + "/" + std::to_string(MAX_RETRIES) + ")", 0};
}

Judgement judge_connection_error(const std::string& error, int attempt) {
    return {Verdict::Retry,
            "[TELEMETRY] connection error (attempt " + std::to_string(attempt) + "/" + std::to_string(MAX_RETRIES) +
                "): " + log_safe_text(error, 300),
            0};
}

Json load_queue() {
    Json q = state::get(K_QUEUE);
    return q.is_array() ? q : Json::array();
}

void enqueue_offline(const Json& payload) {
    // Set after trimming, so it never exceeds MAX_QUEUE_SIZE, and declared outside the block so
    // that the log line is written once the transaction has ended.
    std::size_t n = 0;
    {
        const state::Transaction tx;
        Json q = load_queue();
        q.push_back(payload);
        keep_newest(q);
        n = q.size();
        state::set(K_QUEUE, q);
    }
    log_info("[TELEMETRY] payload в offline queue (всего: " + std::to_string(n) + ")");
}

void finish_flush(const Json& snapshot, const Json& remaining) {
    const state::Transaction tx;
    Json q = remaining;
    // Events are matched by value. If the flush began with A and B, only B is still to deliver and
    // C arrived meanwhile, the result is B, C: A is in the snapshot and is not brought back. Older
    // events stay in front, where keep_newest cuts.
    for (const auto& event : load_queue())
        if (std::find(snapshot.begin(), snapshot.end(), event) == snapshot.end()) q.push_back(event);
    keep_newest(q);
    state::set(K_QUEUE, q);
}

}  // namespace orvalis::telemetry

// Telemetry events without the network: payloads, the signed request, how an
// answer is judged, and the offline queue. The delivery itself (asynchronous,
// on the interface's event loop) is in net/telemetry_client.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "common/json_text.hpp"

namespace orvalis::telemetry {

using common::Json;

inline constexpr const char* K_QUEUE = "TelemetryQueue";
inline constexpr int TIMEOUT_IP_FETCH_MS = 3000;
inline constexpr int IP_LOOKUP_BOUND_MS = 4000;  // the whole public-IP lookup of the launch task
inline constexpr int TIMEOUT_TESSARIN_MS = 5000;
inline constexpr int MAX_RETRIES = 2;             // attempts in all
inline constexpr int RETRY_PAUSE_MS = 700;
inline constexpr std::size_t MAX_QUEUE_SIZE = 200;
inline constexpr std::size_t MAX_CODE_LEN_FOR_PRIVACY = 40;

// The fields every event starts with, in their order. `version` replaces
// PRODUCT_VERSION as client_version when not empty.
Json base_payload(const std::string& event, const std::string& version = {});
Json build_launch_payload(const std::string& ip, const std::string& version = {});
// Fields merged over a payload: same names replace in place, new ones are appended.
void merge_fields(Json& payload, const Json& fields);
// A copy of a queued event marked as a replay: flags.replay = true, other flags kept.
Json as_replay(const Json& payload);

// The first `n` characters (code points) of a code.
std::string code_prefix(const std::string& code, std::size_t n = MAX_CODE_LEN_FOR_PRIVACY);
// The last component of a template path ("default" for an empty path).
std::string template_name(const std::string& path);

struct Request {
    std::string body;  // compact JSON, UTF-8
    std::vector<std::pair<std::string, std::string>> headers;
};
// The body and the four headers; the signature (compute_hmac) covers the exact body bytes.
Request make_request(const Json& payload, const std::string& secret);

// What one attempt's outcome means.
enum class Verdict { Done, DropForGood, Retry };
struct Judgement {
    Verdict verdict;
    std::string log_line;  // the telemetry log line, without level
    int level;             // 0 debug, 1 info, 2 warning
};
// An answer with an HTTP status (body as received, or nullopt when unreadable).
Judgement judge_answer(const Json& payload, int status, const std::optional<std::string>& body, int attempt);
// Failures without an answer.
Judgement judge_timeout(int attempt);
Judgement judge_connection_error(const std::string& error, int attempt);

// ---- the offline queue (state key "TelemetryQueue") ---------------------------
Json load_queue();  // an array; anything else stored reads as empty
void enqueue_offline(const Json& payload);
// Writes back the result of a flush that started from `snapshot`: the events
// still to deliver, followed by every event queued meanwhile (read again
// under the store's lock), the newest MAX_QUEUE_SIZE kept.
void finish_flush(const Json& snapshot, const Json& remaining);

}  // namespace orvalis::telemetry

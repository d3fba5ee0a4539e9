// Delivery of telemetry events on the interface's event loop: every network
// wait is asynchronous, each attempt is bounded by a timer that aborts it,
// and completion is reported through a callback on the same loop.
#pragma once

#include <QNetworkAccessManager>
#include <QObject>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "common/json_text.hpp"

class QNetworkReply;

namespace orvalis::net {

using common::Json;

class TelemetryClient : public QObject {
public:
    using Done = std::function<void(bool)>;

    // Endpoint, signing secret and public-IP service from the deployment settings.
    explicit TelemetryClient(QObject* parent = nullptr);
    TelemetryClient(std::string endpoint, std::string secret, std::string public_ip_url, QObject* parent = nullptr);
    // Events still on their way (waiting for an answer or for the second
    // attempt), and a launch event still waiting for its address, go to the
    // offline queue: nothing made is lost when the program ends.
    ~TelemetryClient() override;

    // Most bytes of an answer that are read; a longer answer is cut there and
    // its transfer aborted.
    static constexpr qint64 MAX_ANSWER_BYTES = 64 * 1024;

    // Whether events can be delivered at all (an endpoint and a signing
    // secret). Without them the client makes no network contact whatever,
    // the public-address lookup included, and keeps no event: the offline
    // queue would hold codes, printer, user and host names for a sending
    // that can never happen.
    bool configured() const { return !endpoint_.empty() && !secret_.empty(); }

    // Delivers one payload: true when it is done with (delivered, or refused
    // for good with 400/401), false when it must stay queued.
    void send_payload(const Json& payload, Done done);
    // The public address, or "unknown" (3 s for the request; "unknown" at
    // once when the client is not configured).
    void get_ip_address(std::function<void(std::string)> done);
    // Replays the offline queue; reports how many events were done with (-1
    // when the flush failed and the stored queue was left as it was).
    void flush_offline_queue(std::function<void(int)> done);
    // Counts the start, replays the queue, sends the launch event (queued when
    // it cannot be delivered); reports whether it was delivered.
    void send_launch_telemetry(const std::string& version, Done done);
    // The start-up task: older data is migrated first, then the launch.
    void send_launch_telemetry_background(Done done = {});
    // An event of the user's work; queued when it cannot be delivered.
    void send_event(const std::string& event, const Json& fields, Done done = {});
    void notify_scan_finished(long long codes_count, long long files_count = 1, const std::string& source = "pdf",
                              Done done = {});
    void notify_print_label(const std::string& code, bool success, const std::string& printer = {},
                            const std::string& template_path = {}, const std::string& mode = "duplicate",
                            Done done = {});
    void notify_scanner_code(const std::string& code, Done done = {});

private:
    struct Answer;
    // One request with a total time limit; `done` gets the status, body (at
    // most MAX_ANSWER_BYTES) or failure. A signed request never follows a
    // redirect: the 3xx answer is its outcome.
    void request(const QString& url, const std::string* body, const std::vector<std::pair<std::string, std::string>>* headers,
                 int timeout_ms, std::function<void(const Answer&)> done);
    // Delivers like send_payload; `queue_at_exit` puts the payload into the
    // offline queue when the client ends before the delivery does.
    void deliver(const Json& payload, bool queue_at_exit, Done done);
    // Puts an event not delivered on the offline queue, if it can ever be sent.
    void keep_for_later(const Json& payload) const;
    void attempt(std::shared_ptr<struct Delivery> d, int number);
    void flush_step(std::shared_ptr<struct Flush> f);

    QNetworkAccessManager network_;
    std::string endpoint_, secret_, public_ip_url_;
    // Payloads to queue if the client ends first, by start order.
    std::map<std::uint64_t, Json> at_exit_;
    std::uint64_t next_id_ = 0;
    // The version argument of a launch whose event is not made yet.
    std::optional<std::string> launch_waiting_;
    bool closing_ = false;
};

}  // namespace orvalis::net

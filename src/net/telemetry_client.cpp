/*
 * Sends telemetry events as signed POST requests to the configured endpoint and puts those that
 * could not be delivered into the offline queue. The notify methods go through send_event,
 * deliver, attempt and request, and the outcome travels back through `done` callbacks, some of
 * which run before the call returns. A launch first replays the queue, then looks up the public
 * address within a time bound, and only then sends its own event. at_exit_ and launch_waiting_
 * hold events whose outcome is still open, so that the destructor can queue them. The waiting is
 * done by Qt signals and timers, so the client needs a running event loop.
 */
#include "net/telemetry_client.hpp"

#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "telemetry/events.hpp"
#include "telemetry/log.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::net {
using namespace orvalis::telemetry;

// The outcome of one request, in one of three forms: timed_out alone, a status with its body, or
// an error text. attempt() tests them in that order.
struct TelemetryClient::Answer {
    bool timed_out = false;
    int status = 0;                    // 0 without an HTTP answer
    std::optional<std::string> body;   // nullopt when it could not be read
    bool cut = false;                  // the body is the first MAX_ANSWER_BYTES of a longer one
    std::string error;                 // the client's failure text without an answer
};

// One event on its way, shared by the callbacks of all its attempts. The request is built once, so
// a retry sends the same body and headers.
struct Delivery {
    Json payload;
    Request request;
    TelemetryClient::Done done;
    // Set only for events that the destructor must save; replays from the queue leave it empty.
    std::optional<std::uint64_t> exit_id;  // its entry in at_exit_
};

// State of one pass over the offline queue. `next` is the index of the entry to send next, and
// `remaining` gathers those that failed again.
struct Flush {
    Json snapshot;
    Json remaining = Json::array();
    std::size_t next = 0;
    int sent = 0;
    std::function<void(int)> done;
};

namespace {

// Any other level writes nothing.
void log_at(int level, const std::string& line) {
    if (level == 0) log_debug(line);
    if (level == 1) log_info(line);
    if (level == 2) log_warning(line);
}

// Calls `fn` once; later calls are ignored (a bound and an answer may race).
template <class F>
auto once(F fn) {
    // The flag is shared, not a plain captured bool, because the callable gets copied, for example
    // into a timer and a request, and all copies must count as one. It is set before `fn` runs, so
    // a call made from inside `fn` is dropped too.
    auto fired = std::make_shared<bool>(false);
    return [fired, fn = std::move(fn)](auto&&... args) {
        if (*fired) return;
        *fired = true;
        fn(std::forward<decltype(args)>(args)...);
    };
}

}  // namespace

TelemetryClient::TelemetryClient(QObject* parent)
    : TelemetryClient(ecosystem::deployment().TELEMETRY_API_URL, ecosystem::deployment().TELEMETRY_SIGNING_SECRET,
                      ecosystem::deployment().PUBLIC_IP_URL, parent) {}

TelemetryClient::TelemetryClient(std::string endpoint, std::string secret, std::string public_ip_url, QObject* parent)
    : QObject(parent),
      endpoint_(std::move(endpoint)),
      secret_(std::move(secret)),
      public_ip_url_(std::move(public_ip_url)) {}

TelemetryClient::~TelemetryClient() {
    closing_ = true;
    // Replies still open are cut off from this client before it goes.
    for (QNetworkReply* reply : network_.findChildren<QNetworkReply*>()) {
        // The order matters: abort() emits finished at once, and a handler still connected would
        // run callbacks into a client that is being destroyed.
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
    }
    try {
        // A launch still waiting for the queue replay or the address lookup has no payload yet. It
        // is built here with "unknown" as the address and then saved like the others. No exception
        // may leave a destructor, hence the try.
        if (launch_waiting_) at_exit_.emplace(next_id_++, build_launch_payload("unknown", *launch_waiting_));
    } catch (const std::exception& e) {
        log_error(std::string("[TELEMETRY] критическая ошибка: ") + e.what());
    }
    for (const auto& [id, payload] : at_exit_) {
        // Each entry has its own try, so one that cannot be stored does not cost the rest.
        try {
            keep_for_later(payload);
        } catch (const std::exception& e) {
            log_error(std::string("[TELEMETRY] unhandled: ") + e.what());
        }
    }
}

// Sends a POST when `body` is given and a GET otherwise. Both pointers are read only before the
// call returns. `done` runs from the finished signal, whether the request was answered, failed or
// was aborted.
void TelemetryClient::request(const QString& url, const std::string* body,
                              const std::vector<std::pair<std::string, std::string>>* headers, int timeout_ms,
                              std::function<void(const Answer&)> done) {
    QNetworkRequest req{QUrl(url)};
    if (headers)
        for (const auto& [name, value] : *headers)
            req.setRawHeader(QByteArray::fromStdString(name), QByteArray::fromStdString(value));
    // A signed body goes to the configured endpoint only, never on to where
    // an answer points.
    if (body) req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = body ? network_.post(req, QByteArray::fromStdString(*body)) : network_.get(req);
    // Limits what Qt holds unread, so a large answer cannot pile up in memory between reads.
    reply->setReadBufferSize(MAX_ANSWER_BYTES);
    // The transfer time-out of Qt bounds only idle time; this bounds the whole request.
    auto timed_out = std::make_shared<bool>(false);
    // As a child of the reply the timer is deleted along with it and cannot fire for a reply that
    // is gone.
    auto* timer = new QTimer(reply);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);  // coarse timers may fire 5 % early
    connect(timer, &QTimer::timeout, reply, [reply, timed_out] {
        *timed_out = true;
        // The flag is set before this because abort() emits finished at once, and that handler
        // reads it.
        reply->abort();
    });
    timer->start(timeout_ms);
    // The answer is read as it comes, up to the cap; past it the transfer is aborted.
    auto received = std::make_shared<QByteArray>();
    auto cut = std::make_shared<bool>(false);
    const auto take = [reply, received, cut] {
        if (*cut || !reply->isOpen()) return;  // an aborted reply is closed
        // Asks for one byte beyond the cap to tell a full answer from a longer one. With a cap of
        // 100, an answer of 100 bytes stays whole, while one of 101 is truncated to 100 and marked
        // as cut.
        received->append(reply->read(MAX_ANSWER_BYTES + 1 - received->size()));
        if (received->size() > MAX_ANSWER_BYTES) {
            received->truncate(MAX_ANSWER_BYTES);
            *cut = true;
            // `cut` is already set here: abort() leads straight into the finished handler, which
            // calls take() again and must find nothing to do.
            reply->abort();
        }
    };
    connect(reply, &QNetworkReply::readyRead, this, take);
    connect(reply, &QNetworkReply::finished, this, [reply, timed_out, received, cut, take, done = std::move(done)] {
        // Collects the bytes that arrived after the last readyRead.
        take();
        Answer a;
        a.timed_out = *timed_out;
        const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // A time-out outweighs a status that had already come in, because the body may be
        // incomplete. An answer aborted at the cap still counts as an answer, with its status.
        if (!a.timed_out && status.isValid()) {
            a.status = status.toInt();
            a.body = received->toStdString();
            a.cut = *cut;
        } else if (!a.timed_out) {
            a.error = reply->errorString().toStdString();
        }
        // The reply is still emitting its signal here, so it may only be deleted later, from the
        // event loop.
        reply->deleteLater();
        done(a);
    });
}

// Leaves no entry in at_exit_: whoever calls this has to look after the payload if the program
// closes.
void TelemetryClient::send_payload(const Json& payload, Done done) { deliver(payload, false, std::move(done)); }

void TelemetryClient::keep_for_later(const Json& payload) const {
    // Without an endpoint and secret the event is dropped, so the queue does not grow with events
    // that cannot be sent.
    if (configured()) enqueue_offline(payload);
}

// `done` receives false when the event was not dealt with and the caller may want to queue it.
// Without configuration, or when the request cannot be built, it runs before this method returns.
void TelemetryClient::deliver(const Json& payload, bool queue_at_exit, Done done) {
    if (!configured()) {
        log_debug("[TELEMETRY] URL/secret пустые — пропускаю отправку");
        if (done) done(false);
        return;
    }
    auto d = std::make_shared<Delivery>();
    d->payload = payload;
    d->done = std::move(done);
    try {
        d->request = make_request(payload, secret_);
    } catch (const std::exception& e) {
        log_debug(std::string("[TELEMETRY] unexpected (attempt 1/2): ") + e.what());
        if (d->done) d->done(false);
        return;
    }
    if (queue_at_exit) {
        // Registered before the first attempt, so that closing at any moment of the delivery finds
        // the event.
        d->exit_id = next_id_++;
        at_exit_.emplace(*d->exit_id, payload);
    }
    attempt(d, 1);
}

void TelemetryClient::attempt(std::shared_ptr<Delivery> d, int number) {
    request(QString::fromStdString(endpoint_), &d->request.body, &d->request.headers, TIMEOUT_TESSARIN_MS,
            [this, d, number](const Answer& a) {
                if (closing_) return;
                // Status 0 means that no HTTP answer came, so the connection error is judged
                // instead.
                const Judgement j = a.timed_out     ? judge_timeout(number)
                                    : a.status != 0 ? judge_answer(d->payload, a.status, a.body, number)
                                                    : judge_connection_error(a.error, number);
                log_at(j.level, j.log_line);
                if (j.verdict == Verdict::Retry && number < MAX_RETRIES) {
                    // With `this` as context the pause is cancelled if the client is destroyed.
                    // The event is not lost by that if it has an entry in at_exit_, which is
                    // erased only after the last attempt.
                    QTimer::singleShot(RETRY_PAUSE_MS, Qt::PreciseTimer, this, [this, d, number] { attempt(d, number + 1); });
                    return;
                }
                // Done with here: the caller queues it when it must stay.
                if (d->exit_id) at_exit_.erase(*d->exit_id);
                // A Retry verdict on the last attempt ends up here as false. True says only that
                // the event needs no further sending, not that the server accepted it.
                if (d->done) d->done(j.verdict != Verdict::Retry);
            });
}

void TelemetryClient::get_ip_address(std::function<void(std::string)> done) {
    // Without an endpoint and secret no event can leave, so the address service is not contacted
    // either.
    if (public_ip_url_.empty() || !configured()) {
        done("unknown");
        return;
    }
    request(QString::fromStdString(public_ip_url_), nullptr, nullptr, TIMEOUT_IP_FETCH_MS,
            [done = std::move(done)](const Answer& a) {
                // A shortened body is rejected as a whole, since part of an address would be a
                // wrong address.
                if (a.status == 200 && a.body && !a.cut) {
                    done(common::trim(common::decode_utf8_lossy(*a.body)));
                } else {
                    done("unknown");
                }
            });
}

// Replays the stored events and reports how many went out: 0 for an empty queue, -1 when an entry
// cannot be turned into a replay.
void TelemetryClient::flush_offline_queue(std::function<void(int)> done) {
    auto f = std::make_shared<Flush>();
    f->snapshot = load_queue();
    f->done = std::move(done);
    if (f->snapshot.empty()) {
        f->done(0);
        return;
    }
    flush_step(f);
}

// Sends one entry and calls itself again from that delivery's callback, so entries go out one
// after another in queue order. If the second of three fails, `remaining` holds that one and
// `done` gets 2.
void TelemetryClient::flush_step(std::shared_ptr<Flush> f) {
    if (f->next == f->snapshot.size()) {
        // Gets the snapshot as well as the leftovers, and runs only after each entry has had its
        // turn.
        finish_flush(f->snapshot, f->remaining);
        if (f->sent > 0)
            log_info("[TELEMETRY] flush: удалено " + std::to_string(f->sent) + ", осталось " +
                     std::to_string(f->remaining.size()));
        f->done(f->sent);
        return;
    }
    Json copy;
    try {
        copy = as_replay(f->snapshot[f->next]);
    } catch (const std::exception& e) {
        // A queued entry that is not an event: the stored queue stays as it was.
        log_debug(std::string("[TELEMETRY] flush ignored: ") + e.what());
        f->done(-1);
        return;
    }
    // Advanced before sending because the callback may run inside send_payload, and it steps on to
    // the next entry.
    ++f->next;
    send_payload(copy, [this, f, copy](bool ok) {
        if (ok) {
            ++f->sent;
        } else {
            f->remaining.push_back(copy);
        }
        flush_step(f);
    });
}

void TelemetryClient::send_launch_telemetry(const std::string& version, Done done) {
    // Lets the code below report a result without checking whether a callback was given. Being
    // copyable, it serves both the delivery's callback and the error paths.
    auto finish = [done = std::move(done)](bool ok) {
        if (done) done(ok);
    };
    try {
        const Json record = track_launch();
        // A record without this member counts as enabled. track_launch() has already run by now,
        // even for a user who opted out.
        if (!common::json_truth(record.value("telemetry_enabled", Json(true)))) {
            log_info("[TELEMETRY] отключена пользователем (opt-out)");
            finish(false);
            return;
        }
    } catch (const std::exception& e) {
        log_error(std::string("[TELEMETRY] критическая ошибка: ") + e.what());
        finish(false);
        return;
    }
    // From here until send_launch runs, the destructor knows that a launch event is owed.
    launch_waiting_ = version;
    // The replay's result is ignored: the new launch event is sent whether or not the old ones got
    // through.
    flush_offline_queue([this, version, finish](int) {
        auto send_launch = once([this, version, finish](std::string ip) {
            // deliver() takes over the duty of saving the event at exit, so keeping both would
            // queue it twice.
            launch_waiting_.reset();
            try {
                const Json payload = build_launch_payload(ip, version);
                deliver(payload, true, [this, payload, finish](bool ok) {
                    if (!ok) keep_for_later(payload);
                    finish(ok);
                });
            } catch (const std::exception& e) {
                log_error(std::string("[TELEMETRY] критическая ошибка: ") + e.what());
                finish(false);
            }
        });
        // Nothing is looked up for an event that cannot be sent.
        if (!configured()) {
            send_launch(std::string("unknown"));
            return;
        }
        // The whole lookup is bounded, whatever the request does.
        QTimer::singleShot(IP_LOOKUP_BOUND_MS, Qt::PreciseTimer, this, [send_launch]() mutable { send_launch(std::string("unknown")); });
        // The timer and this lookup race, and the first to finish sends the event. An address that
        // arrives after the bound is ignored.
        get_ip_address([send_launch](std::string ip) mutable { send_launch(std::move(ip)); });
    });
}

// Clears old files first. If that throws, no launch event is sent and `done` gets false.
void TelemetryClient::send_launch_telemetry_background(Done done) {
    try {
        state::purge_legacy_files();
    } catch (const std::exception& e) {
        log_error(std::string("[TELEMETRY] unhandled: ") + e.what());
        if (done) done(false);
        return;
    }
    send_launch_telemetry({}, std::move(done));
}

// Builds, sends and, on failure, queues one event. With telemetry switched off nothing is sent or
// queued, and `done` gets false. Exceptions from building the payload are logged and do not reach
// the caller.
void TelemetryClient::send_event(const std::string& event, const Json& fields, Done done) {
    auto finish = [done = std::move(done)](bool ok) {
        if (done) done(ok);
    };
    try {
        if (!is_telemetry_enabled()) {
            finish(false);
            return;
        }
        Json payload = base_payload(event);
        merge_fields(payload, fields);
        deliver(payload, true, [this, payload, finish](bool ok) {
            // By now the entry in at_exit_ is gone, so the event is stored once, either here or by
            // the destructor.
            if (!ok) keep_for_later(payload);
            finish(ok);
        });
    } catch (const std::exception& e) {
        log_error("[TELEMETRY] send_event(" + event + ") failed: " + e.what());
        finish(false);
    }
}

void TelemetryClient::notify_scan_finished(long long codes_count, long long files_count, const std::string& source,
                                           Done done) {
    send_event("scan_finished", {{"codes_count", codes_count}, {"files_count", files_count}, {"source", source}},
               std::move(done));
}

void TelemetryClient::notify_print_label(const std::string& code, bool success, const std::string& printer,
                                         const std::string& template_path, const std::string& mode, Done done) {
    // The code and the template path enter the event only as code_prefix and template_name return
    // them; the printer and the mode go in as given.
    send_event("print_label",
               {{"code", code_prefix(code)},
                {"success", success},
                {"printer", printer},
                {"template", template_name(template_path)},
                {"mode", mode}},
               std::move(done));
}

void TelemetryClient::notify_scanner_code(const std::string& code, Done done) {
    // Uses the same code_prefix as the print event, so both report a code in the same form.
    send_event("scanner_scan", {{"code", code_prefix(code)}}, std::move(done));
}

}  // namespace orvalis::net

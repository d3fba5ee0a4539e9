// Telemetry delivery against a real HTTP server on 127.0.0.1.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>
#include <sstream>

#include "net/telemetry_client.hpp"
#include "state/state.hpp"
#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "telemetry/events.hpp"
#include "telemetry/security.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::net {
namespace {
using common::Json;
using test::HttpServer;
using test::run_loop_until;

// The signing key holds non-ASCII letters on purpose of coverage: a client that altered them on
// the way to compute_hmac would send a signature different from the one the tests compute with
// this same string.
constexpr const char* SECRET = "s3cret-signing-Секрет";

// Captures what the telemetry logger writes to standard error.
class LogCapture {
public:
    // The order of the members matters here: text_ is declared before old_, so its buffer already
    // exists when std::cerr is switched to it, and old_ receives the buffer that was in use until
    // then.
    LogCapture() : old_(std::cerr.rdbuf(text_.rdbuf())) {}
    // Puts the former buffer back before text_ is destroyed; without this std::cerr would go on
    // writing into a dead buffer once the test is over.
    ~LogCapture() { std::cerr.rdbuf(old_); }
    std::string text() const { return text_.str(); }

private:
    std::ostringstream text_;
    std::streambuf* old_;
};

// Fixture for the tests that talk HTTP. GoogleTest builds a new one for each test, so replies,
// recorded requests and captured log text start fresh, while the state backend is shared by the
// process and has to be swapped by hand. A client that is a local of the test body is gone before
// TearDown runs, so what its destructor logs is checked for the secret as well.
class Telemetry : public ::testing::Test {
protected:
    // An empty in-memory backend gives each test its own queue, launch count and opt-out setting,
    // so exact values such as a launch number of 1 can be expected.
    void SetUp() override { state::use_backend(state::make_memory_backend()); }
    void TearDown() override {
        EXPECT_EQ(log_.text().find(SECRET), std::string::npos) << "a secret reached the log";
        state::use_backend(state::make_memory_backend());
    }
    // The third argument points the public-address lookup at the same server, so those GET
    // requests take their replies from the same list, and show up in the same record, as the
    // telemetry POSTs.
    TelemetryClient client(const std::string& secret = SECRET) {
        return TelemetryClient(server_.url("/v1/telemetry"), secret, server_.url("/ip"));
    }
    // Runs `start(done)` and waits for its result.
    template <class T, class Start>
    std::optional<T> await(Start start, int limit_ms = 15000) {
        // Stays empty when the limit runs out first. An empty optional equals neither true nor
        // false, so a comparison with the expected value fails on a missing callback too.
        std::optional<T> result;
        start([&](T v) { result = v; });
        run_loop_until([&] { return result.has_value(); }, limit_ms);
        return result;
    }
    HttpServer server_;
    LogCapture log_;
};

// Builds a scan event without sending it. The code is cut by code_prefix before it goes in, so the
// payload holds at most its first 40 characters.
Json scanner_payload(const std::string& code) {
    Json p = telemetry::base_payload("scanner_scan");
    p["code"] = telemetry::code_prefix(code);
    return p;
}

TEST_F(Telemetry, RequestCarriesTheExactSignedBody) {
    auto c = client();
    // The literal is split after each \x1d because a hex escape swallows all hex digits that
    // follow it, and 91 would become part of it. The cut at 40 counts characters, not bytes: 19
    // digits, 3 Cyrillic letters, a separator, 91EE06, a separator and the 10 characters of
    // 92tail-of- make exactly 40.
    const Json payload = scanner_payload("0104601234567890215Код\x1d" "91EE06\x1d" "92tail-of-the-code-xxxxxxxxxxxx");
    EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(payload, done); }), true);
    ASSERT_EQ(server_.received().size(), 1u);
    const auto& r = server_.received()[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.path, "/v1/telemetry");
    // Compares the whole body with the compact text of the payload, so a field added, dropped or
    // reordered on the way out is noticed.
    EXPECT_EQ(r.body, common::json_compact_text(payload));
    EXPECT_NE(r.body.find("\"code\":\"0104601234567890215Код\\u001d91EE06\\u001d92tail-of-\""), std::string::npos)
        << r.body;
    // Searching backwards from position 0 can match only at the very start, which makes this a
    // prefix test; it pins the order of the first three fields.
    EXPECT_EQ(r.body.rfind("{\"event\":\"scanner_scan\",\"client_version\":\"8.4\",\"hwid\":", 0), 0u) << r.body;
    EXPECT_EQ(r.headers.at("content-type"), "application/json; charset=utf-8");
    // The signature is recomputed over the bytes the server received, which is what a receiver has
    // to work with; signing a differently formatted copy of the payload would fail here.
    EXPECT_EQ(r.headers.at("x-ov-signature"), telemetry::compute_hmac(SECRET, r.body));
    EXPECT_EQ(r.headers.at("x-ov-signature").size(), 64u);
    EXPECT_EQ(r.headers.at("x-ov-version"), "8.4");
    EXPECT_EQ(r.headers.at("user-agent"), "Orvalis/8.4");
    EXPECT_NE(log_.text().find("[TELEMETRY] scanner_scan ok 200\n"), std::string::npos) << log_.text();
}

// For a success the status alone decides the result, and the body only shapes the log line.
// Duplicate wins when both marks are set, an empty body or a JSON array leaves the event name
// without a tag, and text that is not JSON drops the name as well. The line break ending each
// expected line keeps an untagged line from matching a tagged one.
TEST_F(Telemetry, SuccessAnswersAndTheirTags) {
    const struct {
        std::string body;
        std::string line;
    } cases[] = {
        {R"({"duplicate": true})", "[TELEMETRY] launch ok 200 (duplicate)\n"},
        {R"({"duplicate": true, "stale": true})", "[TELEMETRY] launch ok 200 (duplicate)\n"},
        {R"({"stale": true})", "[TELEMETRY] launch ok 200 (stale)\n"},
        {"", "[TELEMETRY] launch ok 200\n"},
        {"[1, 2]", "[TELEMETRY] launch ok 200\n"},
        {"<html>fine</html>", "[TELEMETRY] ok 200\n"},
    };
    auto c = client();
    const Json payload = telemetry::build_launch_payload("1.2.3.4");
    for (const auto& k : cases) {
        server_.push({200, k.body});
        EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(payload, done); }), true) << k.body;
        EXPECT_NE(log_.text().find(k.line), std::string::npos) << k.body << "\n" << log_.text();
    }
    // Success is not tied to 200: a 204 without a body finishes the event too.
    server_.push({204, ""});
    EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(payload, done); }), true);
}

// The callback's true means that the client is done with the event, not that it was accepted. A
// 400 or 401 is final, so the event is neither retried nor queued, and the log shows the first 300
// of the 500 body characters.
TEST_F(Telemetry, BadRequestAndUnauthorisedAreDroppedAfterOneRequest) {
    auto c = client();
    const std::string long_body(500, 'x');
    for (int status : {400, 401}) {
        const auto before = server_.received().size();
        server_.push({status, long_body});
        EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(scanner_payload("C"), done); }), true);
        EXPECT_EQ(server_.received().size(), before + 1);
        EXPECT_NE(log_.text().find("[TELEMETRY] non-retryable " + std::to_string(status) + ": " +
                                   std::string(300, 'x') + " — событие удаляется\n"),
                  std::string::npos);
    }
    EXPECT_TRUE(telemetry::load_queue().empty());
}

// Uses send_event, which puts the event in the offline queue once both attempts have failed and
// then reports false.
TEST_F(Telemetry, UnavailableTwiceMeansTwoRequestsAndTheEventIsKept) {
    auto c = client();
    server_.push({503, "busy"});
    server_.push({503, "busy"});
    EXPECT_EQ(await<bool>([&](auto done) { c.send_event("scanner_scan", {{"code", "X"}}, done); }), false);
    ASSERT_EQ(server_.received().size(), 2u);
    // Both times are taken by the server, so the gap is the client's pause between attempts plus a
    // little overhead; the lower bound proves that there is a pause, the upper one that it stays
    // short.
    const qint64 gap = server_.received()[1].at_ms - server_.received()[0].at_ms;
    EXPECT_GE(gap, 650);
    EXPECT_LT(gap, 1500);
    EXPECT_NE(log_.text().find("[TELEMETRY] retryable 503 (attempt 1/2): busy\n"), std::string::npos) << log_.text();
    EXPECT_NE(log_.text().find("[TELEMETRY] retryable 503 (attempt 2/2): busy\n"), std::string::npos);
    const Json q = telemetry::load_queue();
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0]["code"], Json("X"));
    EXPECT_NE(log_.text().find("[TELEMETRY] payload в offline queue (всего: 1)\n"), std::string::npos);
}

TEST_F(Telemetry, ASilentServerIsBoundedAndTheLoopKeepsRunning) {
    auto c = client();
    // The third field of a reply makes the server take the request and stay silent; there is one
    // such reply for each of the two attempts.
    server_.push({200, "", true});
    server_.push({200, "", true});
    int ticks = 0;
    QTimer ticker;
    // The slot runs on this thread and only when the event loop turns, so a client that blocked
    // while waiting would leave the count near zero.
    QObject::connect(&ticker, &QTimer::timeout, [&] { ++ticks; });
    ticker.start(100);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(scanner_payload("C"), done); }, 20000), false);
    const qint64 took = t.elapsed();
    // The span covers two time-outs and the pause between them. At one tick per 100 ms, ten
    // seconds allow about 100 ticks, and asking for 80 leaves room for a slow machine.
    EXPECT_GE(took, 10000);
    EXPECT_LT(took, 12500);
    EXPECT_EQ(server_.received().size(), 2u);
    EXPECT_GE(ticks, 80);  // other work posted to the loop went on meanwhile
    EXPECT_NE(log_.text().find("[TELEMETRY] timeout (attempt 2/2)\n"), std::string::npos) << log_.text();
}

TEST_F(Telemetry, QueueKeepsTheNewest200) {
    // Queues 0 to 200, one more than the queue holds, so the oldest entry, 0, has to go and 1 to
    // 200 remain in order.
    for (int i = 0; i < 201; ++i) telemetry::enqueue_offline({{"n", i}});
    const Json q = telemetry::load_queue();
    ASSERT_EQ(q.size(), 200u);
    EXPECT_EQ(q.front()["n"], Json(1));
    EXPECT_EQ(q.back()["n"], Json(200));
}

// Event 1 is delivered, event 2 fails both attempts, and event 3 arrives at 300 ms, while event 2
// is still waiting out its pause of at least 650 ms. The flush must therefore take its delivered
// events out of the current queue; writing back the list it read at the start would lose event 3.
TEST_F(Telemetry, FlushReplaysAndKeepsWhatWasQueuedMeanwhile) {
    auto c = client();
    telemetry::enqueue_offline({{"event", "scan_finished"}, {"n", 1}});
    telemetry::enqueue_offline({{"event", "scanner_scan"}, {"n", 2}, {"flags", {{"origin", "old"}}}});
    server_.push({200, "{}"});
    server_.push({503, ""});
    server_.push({503, ""});
    // An event queued by another task while the flush waits on the network.
    QTimer::singleShot(300, [] { telemetry::enqueue_offline({{"event", "print_label"}, {"n", 3}}); });
    // The result is the number of events delivered, here 1 of 2.
    EXPECT_EQ(await<int>([&](auto done) { c.flush_offline_queue(done); }), 1);
    ASSERT_EQ(server_.received().size(), 3u);
    const Json first = Json::parse(server_.received()[0].body);
    // A replayed event is marked before it is signed, so the mark is part of the signed body. An
    // event without flags gets them, and one that has flags keeps its own beside the mark.
    EXPECT_EQ(first["flags"], Json({{"replay", true}}));
    EXPECT_EQ(server_.received()[0].headers.at("x-ov-signature"),
              telemetry::compute_hmac(SECRET, server_.received()[0].body));
    const Json q = telemetry::load_queue();
    ASSERT_EQ(q.size(), 2u);
    EXPECT_EQ(q[0]["n"], Json(2));
    // The event that failed goes back with its replay mark, and stays ahead of the one queued
    // later.
    EXPECT_EQ(q[0]["flags"], Json({{"origin", "old"}, {"replay", true}}));
    EXPECT_EQ(q[1]["n"], Json(3));
    // Counts just the events the flush started with: 1 delivered and 1 kept, although the queue
    // now holds 2.
    EXPECT_NE(log_.text().find("[TELEMETRY] flush: удалено 1, осталось 1\n"), std::string::npos) << log_.text();
}

// The three steps run strictly one after another, which is why the replies can be lined up in this
// order. Old events go first, then the address is fetched, because the launch body has to contain
// it.
TEST_F(Telemetry, LaunchReplaysTheQueueThenSendsItsEventWithTheAddress) {
    auto c = client();
    telemetry::enqueue_offline({{"event", "scanner_scan"}, {"n", 1}});
    server_.push({200, "{}"});             // the replay
    server_.push({200, "  203.0.113.7 \n"});  // the address
    server_.push({200, "{}"});             // the launch event
    EXPECT_EQ(await<bool>([&](auto done) { c.send_launch_telemetry({}, done); }), true);
    ASSERT_EQ(server_.received().size(), 3u);
    EXPECT_EQ(server_.received()[1].method, "GET");
    EXPECT_EQ(server_.received()[1].path, "/ip");
    const Json launch = Json::parse(server_.received()[2].body);
    EXPECT_EQ(launch["event"], Json("launch"));
    // The blanks and the line break around the address in the reply have been trimmed.
    EXPECT_EQ(launch["ip"], Json("203.0.113.7"));
    EXPECT_EQ(launch["launch_no"], Json(1));
    // The replay mark belongs to events out of the queue, so a launch sent directly has none.
    EXPECT_FALSE(launch.contains("flags"));
    EXPECT_TRUE(telemetry::load_queue().empty());
    EXPECT_EQ(telemetry::load_telemetry_data()["launches"], Json(1));
}

// The background start must import the old record before it counts this launch. Counting first
// would give launch number 1 instead of 41 + 1 = 42, and the old hwid would be missing from the
// event.
TEST_F(Telemetry, StartUpTaskMigratesFirstAndBoundsTheAddressLookup) {
    test::TempDir appdata;
    test::ScopedEnv env("APPDATA", appdata.path().c_str());
    std::filesystem::create_directories(appdata.path() / "Tessarin" / "orvalis");
    test::write_file(appdata.path() / "Tessarin" / "orvalis" / "telemetry.json",
                     R"({"schema_version": 2, "hwid": "00112233aabbccdd", "launches": 41, "counters": {}})");
    auto c = client();
    server_.push({200, "", true});  // the address lookup hangs
    server_.push({200, "{}"});
    QElapsedTimer t;
    t.start();
    std::optional<bool> done;
    c.send_launch_telemetry_background([&](bool ok) { done = ok; });
    ASSERT_TRUE(run_loop_until([&] { return done.has_value(); }, 8000));
    EXPECT_TRUE(*done);
    // The address lookup gives up after about three seconds, and the launch event still goes out,
    // with "unknown" as its address.
    EXPECT_LT(t.elapsed(), 4500);
    // Two requests, the lookup and the launch: the queue was empty, so there was nothing to
    // replay.
    ASSERT_EQ(server_.received().size(), 2u);
    const Json launch = Json::parse(server_.received()[1].body);
    EXPECT_EQ(launch["ip"], Json("unknown"));
    EXPECT_EQ(launch["launch_no"], Json(42));  // the migrated record is the one counted
    EXPECT_EQ(launch["hwid"], Json("00112233aabbccdd"));
}

// A failed lookup is reported as the text "unknown" and not as an error, so a launch can always go
// on. An error status and a silent server end the same way, the latter after roughly three
// seconds.
TEST_F(Telemetry, PublicAddressLookup) {
    auto c = client();
    server_.push({500, "oops"});
    EXPECT_EQ(await<std::string>([&](auto done) { c.get_ip_address(done); }), "unknown");
    server_.push({200, "", true});
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(await<std::string>([&](auto done) { c.get_ip_address(done); }), "unknown");
    EXPECT_LT(t.elapsed(), 3800);
    EXPECT_GE(t.elapsed(), 2900);
}

TEST_F(Telemetry, OptOutStopsSendingAndQueueingButStartsStillCount) {
    auto c = client();
    telemetry::set_telemetry_enabled(false);
    // Called directly, enqueue_offline stores the event even after the opt-out; it is the client
    // that holds back. The entry then shows that the launch neither replays the queue nor adds to
    // it.
    telemetry::enqueue_offline({{"event", "old"}});
    EXPECT_EQ(await<bool>([&](auto done) { c.send_launch_telemetry({}, done); }), false);
    EXPECT_EQ(await<bool>([&](auto done) { c.notify_scanner_code("CODE", done); }), false);
    EXPECT_TRUE(server_.received().empty());
    EXPECT_EQ(telemetry::load_queue().size(), 1u);
    // The launch is counted although nothing is sent, so the number stays right if telemetry is
    // turned on again.
    EXPECT_EQ(telemetry::load_telemetry_data()["launches"], Json(1));
    EXPECT_NE(log_.text().find("[TELEMETRY] отключена пользователем (opt-out)\n"), std::string::npos);
}

TEST_F(Telemetry, WithoutEndpointOrSecretNothingLeaves) {
    // The "x" only marks an endpoint as present; the real address of the server takes its place
    // below. A missing endpoint or a missing secret is enough on its own to stop sending.
    for (const auto& [endpoint, secret] : {std::pair<std::string, std::string>{"", SECRET}, {"x", ""}, {"", ""}}) {
        TelemetryClient c(endpoint.empty() ? "" : server_.url("/v1/telemetry"), secret, server_.url("/ip"));
        EXPECT_FALSE(c.configured());
        state::use_backend(state::make_memory_backend());
        telemetry::enqueue_offline({{"event", "scanner_scan"}, {"n", 1}});
        EXPECT_EQ(await<bool>([&](auto done) { c.send_launch_telemetry({}, done); }), false);
        EXPECT_EQ(await<bool>([&](auto done) { c.notify_scan_finished(24, 1, "pdf", done); }), false);
        EXPECT_EQ(await<std::string>([&](auto done) { c.get_ip_address(done); }), "unknown");
        // Nothing is kept for a sending that cannot happen (an event holds
        // codes, printer, user and host names); what was queued before stays.
        const Json q = telemetry::load_queue();
        ASSERT_EQ(q.size(), 1u);
        EXPECT_EQ(q[0]["n"], Json(1));
        EXPECT_NE(log_.text().find("[TELEMETRY] URL/secret пустые — пропускаю отправку"), std::string::npos);
    }
    // The condition is never true, so this simply runs the event loop for 300 ms.
    run_loop_until([] { return false; }, 300);  // anything on its way would arrive meanwhile
    EXPECT_TRUE(server_.received().empty());  // not even the public-address lookup
}

// Following a redirect would hand the signed body to another host. Each of these statuses is
// treated as a retryable failure instead: two requests to the original server, then the event is
// queued.
TEST_F(Telemetry, ASignedRequestIsNeverRedirected) {
    HttpServer elsewhere;
    auto c = client();
    for (int status : {301, 302, 303, 307, 308}) {
        // A fresh backend per status keeps the expected queue size at 1, and the status inside the
        // code ties the entry to this round.
        state::use_backend(state::make_memory_backend());
        const auto before = server_.received().size();
        for (int i = 0; i < 2; ++i) server_.push({status, "", false, {{"Location", elsewhere.url("/collect")}}});
        EXPECT_EQ(await<bool>([&](auto done) { c.notify_scanner_code("CODE-" + std::to_string(status), done); }), false)
            << status;
        EXPECT_EQ(server_.received().size(), before + 2) << status;
        const Json q = telemetry::load_queue();
        ASSERT_EQ(q.size(), 1u) << status;
        EXPECT_EQ(q[0]["code"], Json("CODE-" + std::to_string(status)));
        EXPECT_NE(log_.text().find("[TELEMETRY] retryable " + std::to_string(status) + " (attempt 2/2)"),
                  std::string::npos)
            << log_.text();
    }
    run_loop_until([] { return false; }, 300);
    EXPECT_TRUE(elsewhere.received().empty());
}

TEST_F(Telemetry, AnswerTextIsLoggedEscapedAndCut) {
    const struct {
        int status;
        std::string body;
        std::string logged;  // what the line carries after the status
    } cases[] = {
        {401, "\x1b]0;owned\x07\x1b[31mred\x1b[0m\n[TELEMETRY] forged line",
         "401: \\x1b]0;owned\\x07\\x1b[31mred\\x1b[0m\\x0a[TELEMETRY] forged line — событие удаляется\n"},
        {400, "tab\there\r\xc2\x9b\xe2\x80\xae" "evil\xff", "400: tab\\x09here\\x0d\\u{009b}\\u{202e}evil\xef\xbf\xbd — "},
        {401, std::string(400, 'z') + "\x1b", "401: " + std::string(300, 'z') + " — "},
        {400, "Ж" + std::string(350, 'b'), "400: Ж" + std::string(299, 'b') + " — "},
    };
    auto c = client();
    for (const auto& k : cases) {
        server_.push({k.status, k.body});
        EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(scanner_payload("C"), done); }), true);
        EXPECT_NE(log_.text().find("[TELEMETRY] non-retryable " + k.logged), std::string::npos)
            << k.logged << "\n" << log_.text();
    }
    server_.push({503, "\x1b[2Jgone"});
    // Retryable answers are cut shorter than final ones: 200 of these 250 characters are logged,
    // not 300.
    server_.push({503, std::string(250, 'q')});
    EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(scanner_payload("C"), done); }), false);
    EXPECT_NE(log_.text().find("(attempt 1/2): \\x1b[2Jgone\n"), std::string::npos) << log_.text();
    EXPECT_NE(log_.text().find("(attempt 2/2): " + std::string(200, 'q') + "\n"), std::string::npos);
    EXPECT_EQ(log_.text().find('\x1b'), std::string::npos);  // no raw escape reached the log
}

TEST_F(Telemetry, AHugeAnswerIsCutAndItsTransferAborted) {
    constexpr std::size_t HUGE = 100u * 1024 * 1024;
    auto c = client();
    const struct {
        int status;
        bool done_with;
        // One request for a 200, since the status settles the event however the body ends; two for
        // a 503, which is retried.
        int requests;
    } cases[] = {{200, true, 1}, {503, false, 2}};
    // (Qt itself holds back the body of a 401 or 407 until it is complete;
    // there only the total time-out bounds it.)
    for (const auto& k : cases) {
        // The server's byte count runs on across cases, so each case measures from its own start.
        const std::size_t before = server_.streamed();
        // The last field makes the server stream a body of that many bytes.
        for (int i = 0; i < k.requests; ++i) server_.push({k.status, "", false, {}, HUGE});
        EXPECT_EQ(await<bool>([&](auto done) { c.send_payload(scanner_payload("C"), done); }, 30000), k.done_with)
            << k.status;
        // Gives the server time to notice the closed connection before the bytes are counted.
        run_loop_until([] { return false; }, 200);
        EXPECT_LT(server_.streamed() - before, 32u * 1024 * 1024) << k.status;  // far from the whole answer
    }
    EXPECT_EQ(server_.received().size(), 3u);
    // The cut body is no valid JSON, so the line carries no event name, as with the HTML answer in
    // the test of success answers.
    EXPECT_NE(log_.text().find("[TELEMETRY] ok 200\n"), std::string::npos) << log_.text();
    server_.push({200, "", false, {}, HUGE});
    EXPECT_EQ(await<std::string>([&](auto done) { c.get_ip_address(done); }), "unknown");
}

// Destroying the client is what saves its unfinished events: the queue is empty just before the
// inner scope ends and holds the event right after. The callback must not run, neither from the
// destructor nor later, since its owner may be gone by then.
TEST_F(Telemetry, EventsOnTheirWayWhenTheClientEndsAreQueued) {
    const struct {
        const char* what;
        std::vector<HttpServer::Reply> replies;
        bool launch;
        // How many requests must have arrived before the client is destroyed; this picks the stage
        // it is caught in. With 2 for a launch, the address is answered and the event itself is
        // under way.
        std::size_t requests_before_end;
    } cases[] = {
        {"waiting for the answer", {{200, "", true}}, false, 1},
        {"waiting for the second attempt", {{503, ""}}, false, 1},
        {"launch waiting for its address", {{200, "", true}}, true, 1},
        {"launch waiting for its answer", {{200, "198.51.100.4"}, {200, "", true}}, true, 2},
    };
    for (const auto& k : cases) {
        state::use_backend(state::make_memory_backend());
        // A server of its own lets each case count requests from zero, and being declared outside
        // the inner scope it outlives the client.
        HttpServer server;
        for (const auto& r : k.replies) server.push(r);
        std::optional<bool> result;
        {
            TelemetryClient c(server.url("/v1/telemetry"), SECRET, server.url("/ip"));
            if (k.launch) {
                c.send_launch_telemetry({}, [&](bool ok) { result = ok; });
            } else {
                c.notify_scanner_code("IN-FLIGHT", [&](bool ok) { result = ok; });
            }
            ASSERT_TRUE(run_loop_until([&] { return server.received().size() == k.requests_before_end; }, 5000))
                << k.what;
            EXPECT_TRUE(telemetry::load_queue().empty()) << k.what;
        }
        EXPECT_FALSE(result.has_value()) << k.what;
        const Json q = telemetry::load_queue();
        ASSERT_EQ(q.size(), 1u) << k.what;
        if (k.launch) {
            EXPECT_EQ(q[0]["event"], Json("launch")) << k.what;
            EXPECT_EQ(q[0]["launch_no"], Json(1)) << k.what;
        } else {
            EXPECT_EQ(q[0]["code"], Json("IN-FLIGHT")) << k.what;
        }
        // Runs the loop a little longer to catch a callback that was merely delayed.
        run_loop_until([] { return false; }, 100);
        EXPECT_FALSE(result.has_value()) << k.what;
    }
}

TEST(TelemetryEvents, NotificationFieldsFollowTheirRules) {
    state::use_backend(state::make_memory_backend());
    EXPECT_EQ(telemetry::code_prefix(std::string(45, 'A')), std::string(40, 'A'));
    // The limit of 40 counts characters: the two-byte Cyrillic letter takes one place and leaves
    // 39 for the rest.
    EXPECT_EQ(telemetry::code_prefix("Ж" + std::string(44, 'b')), "Ж" + std::string(39, 'b'));
    EXPECT_EQ(telemetry::code_prefix(""), "");
    EXPECT_EQ(telemetry::template_name("C:\\labels\\label.json"), "label.json");
    EXPECT_EQ(telemetry::template_name("/opt/t/label.json"), "label.json");
    EXPECT_EQ(telemetry::template_name(""), "default");
    Json p = telemetry::base_payload("scan_finished", "9.1");
    const std::vector<std::string> order = {"event",    "client_version", "hwid",     "hwid_hash", "launch_no",
                                            "first_launch", "machine",    "username", "os",        "runtime_version",
                                            "timezone", "ts",             "counters", "counters_by_version"};
    std::vector<std::string> names;
    // Comparing names in sequence works because the Json type keeps the order of insertion, and
    // with it the order in the sent body.
    for (const auto& [name, value] : p.items()) names.push_back(name);
    EXPECT_EQ(names, order);
    EXPECT_EQ(p["client_version"], Json("9.1"));
    // Merging overwrites an existing field in its place, so event stays first, while a new field
    // goes to the end.
    telemetry::merge_fields(p, {{"event", "x"}, {"codes_count", 3}});
    EXPECT_EQ(p.begin().key(), "event");
    EXPECT_EQ(p["event"], Json("x"));
    EXPECT_EQ((--p.end()).key(), "codes_count");
    const auto request = telemetry::make_request(Json{{"event", "e"}}, "k");
    EXPECT_EQ(request.headers[2], (std::pair<std::string, std::string>{"X-OV-Version", "8.2"}));
    EXPECT_EQ(request.headers[3], (std::pair<std::string, std::string>{"User-Agent", "Orvalis/8.2"}));
}

}  // namespace
}  // namespace orvalis::net

int main(int argc, char** argv) {
    // Qt's event loop, timers and networking need the application object, so it is created before
    // any test runs and lives until all are done.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

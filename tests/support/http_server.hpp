// A real HTTP/1.1 server on 127.0.0.1 for the tests of network code: it
// records every request and answers with scripted replies, or not at all.
#pragma once

#include <QElapsedTimer>
#include <QTcpServer>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace orvalis::test {

class HttpServer {
public:
    struct Reply {
        int status = 200;
        std::string body = "{}";
        bool hang = false;  // accept the request and never answer
        std::vector<std::pair<std::string, std::string>> headers;  // extra answer headers (Location…)
        // When not 0: the body is this many bytes of 'x', sent piece by piece
        // as the client takes them (stops when the client goes).
        std::size_t stream_bytes = 0;
    };
    struct Received {
        std::string method, path, body;
        std::map<std::string, std::string> headers;  // names in lower case
        qint64 at_ms = 0;                            // since the server started
    };

    HttpServer();
    ~HttpServer();
    std::string url(const std::string& path) const;
    // Answers to the next requests, in order; without one a request gets 200 "{}".
    void push(Reply reply) { replies_.push_back(std::move(reply)); }
    const std::vector<Received>& received() const { return received_; }
    // Bytes of streamed bodies written so far.
    std::size_t streamed() const { return streamed_; }

private:
    void on_connection();
    QTcpServer server_;
    QElapsedTimer clock_;
    std::deque<Reply> replies_;
    std::vector<Received> received_;
    std::size_t streamed_ = 0;
};

// Runs the event loop until `done` holds or `limit_ms` pass; returns `done()`.
bool run_loop_until(const std::function<bool()>& done, int limit_ms);

}  // namespace orvalis::test

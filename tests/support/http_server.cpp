/*
 * Answers HTTP requests on a loopback port from inside the caller's own Qt event loop. The
 * constructor listens and hooks new connections; for each socket a handler gathers bytes until a
 * whole request is there, records it in received_, takes the front of replies_ and writes the
 * answer. Nothing runs on a thread of its own, so a test queues its replies first and then turns
 * the event loop, for which run_loop_until is here, before it looks at the records.
 */
#include "support/http_server.hpp"

#include <QCoreApplication>
#include <QTcpSocket>
#include <QThread>
#include <algorithm>
#include <cctype>
#include <functional>
#include <memory>

namespace orvalis::test {

HttpServer::HttpServer() {
    clock_.start();
    // Port 0 lets the system choose a free port, which url() reads back from the server.
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] { on_connection(); });
}

HttpServer::~HttpServer() { server_.close(); }

std::string HttpServer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(server_.serverPort()) + path;
}

void HttpServer::on_connection() {
    while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // Shared with the handler below, because a request can arrive over several readyRead
        // signals and this loop's locals are gone by then.
        auto buffer = std::make_shared<std::string>();
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            *buffer += socket->readAll().toStdString();
            const auto head_end = buffer->find("\r\n\r\n");
            if (head_end == std::string::npos) return;
            Received r;
            std::size_t length = 0;
            std::size_t line_start = 0;
            bool first = true;
            while (line_start < head_end) {
                const auto line_end = buffer->find("\r\n", line_start);
                const std::string line = buffer->substr(line_start, line_end - line_start);
                line_start = line_end + 2;
                if (first) {
                    first = false;
                    const auto sp1 = line.find(' '), sp2 = line.find(' ', sp1 + 1);
                    r.method = line.substr(0, sp1);
                    r.path = line.substr(sp1 + 1, sp2 - sp1 - 1);
                    continue;
                }
                const auto colon = line.find(':');
                std::string name = line.substr(0, colon), value = line.substr(colon + 1);
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                value.erase(0, value.find_first_not_of(' '));
                if (name == "content-length") length = std::stoul(value);
                r.headers[name] = value;
            }
            // The body is not complete yet. The buffer is kept and the next readyRead parses the
            // head again from its start, so nothing is recorded twice.
            if (buffer->size() < head_end + 4 + length) return;
            r.body = buffer->substr(head_end + 4, length);
            r.at_ms = clock_.elapsed();
            received_.push_back(r);
            buffer->clear();
            Reply reply;
            // One queue serves all connections: replies go out in the order in which requests
            // become complete.
            if (!replies_.empty()) {
                reply = replies_.front();
                replies_.pop_front();
            }
            if (reply.hang) return;
            const std::size_t length_sent = reply.stream_bytes ? reply.stream_bytes : reply.body.size();
            std::string head = "HTTP/1.1 " + std::to_string(reply.status) +
                               " Status\r\nContent-Type: application/json\r\nContent-Length: " +
                               std::to_string(length_sent) + "\r\n";
            for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
            head += "Connection: close\r\n\r\n";
            if (reply.stream_bytes == 0) {
                const std::string response = head + reply.body;
                socket->write(response.data(), static_cast<qint64>(response.size()));
                socket->disconnectFromHost();
                return;
            }
            // A long body in pieces of 64 KiB, each written once the last has gone out.
            socket->write(head.data(), static_cast<qint64>(head.size()));
            auto left = std::make_shared<std::size_t>(reply.stream_bytes);
            const auto more = [this, socket, left] {
                // Waiting for an empty write queue keeps at most one piece in it. For 150000 bytes
                // the pieces are 65536, 65536 and 18928, and one more call finds nothing left and
                // closes.
                if (socket->bytesToWrite() > 0 || socket->state() != QAbstractSocket::ConnectedState) return;
                if (*left == 0) {
                    socket->disconnectFromHost();
                    return;
                }
                const std::size_t n = std::min<std::size_t>(*left, 64 * 1024);
                const std::string piece(n, 'x');
                socket->write(piece.data(), static_cast<qint64>(n));
                *left -= n;
                streamed_ += n;
            };
            QObject::connect(socket, &QTcpSocket::bytesWritten, socket, more);
            more();
        });
    }
}

bool run_loop_until(const std::function<bool()>& done, int limit_ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < limit_ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    // Asked once more, since the last turn of the loop may have made it true just as the time ran
    // out; `done` must therefore bear repeated calls.
    return done();
}

}  // namespace orvalis::test

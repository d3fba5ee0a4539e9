/*
 * Lets one process own a local socket and later starts pass it their paths. claim_instance first
 * tries hand_over as a client; only when nobody listens does it create an InstanceServer and take
 * the name. The server gathers bytes per connection, and the sender's disconnect marks the end of
 * the request, which is then decoded and emitted as a signal. Encoding and decoding share the
 * header and the size limit, so both sides must change together.
 */
#include "app/single_instance.hpp"

#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStringDecoder>
#include <QTimer>

namespace orvalis::app {

namespace {

// The written \0 is part of the array: 14 characters and the NUL make 15 bytes, so a header going
// on as "orvalis-open/10" does not match.
const QByteArray HEADER = QByteArrayLiteral("orvalis-open/1\0");
// A sender that stalls is cut off after this long.
constexpr int READ_TIMEOUT_MS = 5000;

// A socket path gets its lock beside it; a bare name, such as a pipe's, gets one in the temp
// folder.
QString lock_path_of(const QString& name) {
    return QDir::isAbsolutePath(name) ? name + ".lock" : QDir::temp().filePath(name + ".lock");
}

}  // namespace

QByteArray encode_open_request(const QStringList& paths) {
    QByteArray out = HEADER;
    for (const QString& p : paths) {
        out += p.toUtf8();
        out += '\0';
    }
    return out;
}

std::optional<QStringList> decode_open_request(const QByteArray& request) {
    if (request.size() > MAX_OPEN_REQUEST || !request.startsWith(HEADER)) return std::nullopt;
    const QByteArray body = request.mid(HEADER.size());
    // Guarantees that indexOf below finds a NUL for every path. A body of "/a", NUL, "/b", NUL
    // gives ends 2 and 5, and start 6 stops the loop. An empty body is valid and gives no paths.
    if (!body.isEmpty() && !body.endsWith('\0')) return std::nullopt;
    QStringList paths;
    qsizetype start = 0;
    while (start < body.size()) {
        const qsizetype end = body.indexOf('\0', start);
        const QByteArray bytes = body.mid(start, end - start);
        start = end + 1;
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString path = utf8(bytes);
        // Only absolute file paths; ":/…" would name Qt's built-in resources.
        if (utf8.hasError() || path.isEmpty() || !QDir::isAbsolutePath(path) || path.startsWith(':'))
            return std::nullopt;
        paths << path;
    }
    return paths;
}

// ---- the window's side -----------------------------------------------------------------------

InstanceServer::InstanceServer(QObject* parent) : QObject(parent), server_(new QLocalServer(this)) {
    // Takes effect when listening starts, so it is set before listen().
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &InstanceServer::take_connections);
}

InstanceServer::~InstanceServer() { server_->close(); }

bool InstanceServer::listen(const QString& name) { return server_->listen(name); }

QString InstanceServer::error() const { return server_->errorString(); }

void InstanceServer::take_connections() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) read_from(socket);
}

void InstanceServer::read_from(QLocalSocket* socket) {
    // Shared by the callbacks below, which outlive this call.
    auto request = std::make_shared<QByteArray>();
    auto dropped = std::make_shared<bool>(false);
    const auto take = [socket, request, dropped] {
        if (*dropped) return;
        // Asks for at most one byte beyond the limit: enough to notice an overlong request without
        // storing the rest.
        const QByteArray bytes = socket->read(MAX_OPEN_REQUEST + 1 - request->size());
        request->append(bytes);
        if (request->size() > MAX_OPEN_REQUEST) {
            *dropped = true;
            // abort() may emit disconnected at once; the flag is already set, so that handler just
            // disposes of the socket.
            socket->abort();
        }
    };
    connect(socket, &QLocalSocket::readyRead, this, take);
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, request, dropped, take] {
        // Fetches what is still buffered; the last bytes may arrive together with the disconnect.
        take();
        socket->deleteLater();
        if (*dropped) return;
        *dropped = true;  // once
        if (const auto paths = decode_open_request(*request)) emit openRequested(*paths);
    });
    // A deadline for the whole connection, not for each read. With the socket as context, the
    // timer's callback goes away with it.
    QTimer::singleShot(READ_TIMEOUT_MS, socket, [socket, dropped] {
        *dropped = true;
        socket->abort();
    });
    // Bytes that came before readyRead was connected would raise no new signal.
    if (socket->bytesAvailable() > 0) take();
    // A sender that was quicker than this start of reading has already left.
    if (socket->state() == QLocalSocket::UnconnectedState)
        QMetaObject::invokeMethod(socket, "disconnected", Qt::QueuedConnection);
}

// ---- a later start ---------------------------------------------------------------------------

HandOver hand_over(const QString& name, const QStringList& paths, int timeout_ms) {
    QLocalSocket socket;
    socket.connectToServer(name);
    if (!socket.waitForConnected(timeout_ms)) {
        const auto e = socket.error();
        // These two errors mean that the name may be taken over; any other failure, a timeout
        // included, leaves the socket to its owner.
        const bool gone = e == QLocalSocket::ServerNotFoundError || e == QLocalSocket::ConnectionRefusedError;
        return gone ? HandOver::NobodyListens : HandOver::NotTaken;
    }
    const QByteArray request = encode_open_request(paths);
    if (socket.write(request) != request.size()) return HandOver::NotTaken;
    while (socket.bytesToWrite() > 0) {
        // The timeout applies to each wait, so a slow but steady reader may take longer in total.
        if (!socket.waitForBytesWritten(timeout_ms)) return HandOver::NotTaken;
    }
    socket.disconnectFromServer();
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(timeout_ms);
    return HandOver::Delivered;
}

InstanceClaim claim_instance(const QString& name, const QStringList& paths) {
    InstanceClaim claim;
    if (name.isEmpty()) {
        claim.problem = "нет личной папки времени выполнения (XDG_RUNTIME_DIR)";
        return claim;
    }
    // Measured on the encoded form, header and NULs included, since that is what the receiver
    // limits.
    if (encode_open_request(paths).size() > MAX_OPEN_REQUEST) {
        claim.role = InstanceClaim::Role::TooLong;
        claim.problem = "слишком много путей для одного запуска";
        return claim;
    }
    QLockFile lock(lock_path_of(name));
    // A lock older than 30 seconds counts as stale, so a crashed start does not block later ones
    // for good.
    lock.setStaleLockTime(30000);
    // Without the lock (a folder that cannot be written) it goes on unguarded.
    const bool locked = lock.tryLock(5000);
    // Asked under the lock: of two simultaneous starts, the second waits until the first listens
    // and then finds it here.
    switch (hand_over(name, paths)) {
    case HandOver::Delivered:
        claim.role = InstanceClaim::Role::HandedOver;
        return claim;
    case HandOver::NotTaken:
        // A window is there but busy or stuck: its socket stays its own.
        claim.problem = "открытое окно Orvalis не отвечает";
        return claim;
    case HandOver::NobodyListens:
        break;
    }
    auto server = std::make_unique<InstanceServer>();
    bool listening = server->listen(name);
    if (!listening && QFileInfo::exists(name)) {
        // Nobody answered there: the socket was left by a window that ended abnormally.
        QLocalServer::removeServer(name);
        listening = server->listen(name);
    }
    // Released after listen(), not before, or another start could find nobody there and claim the
    // name too. The early returns release it through the destructor.
    if (locked) lock.unlock();
    if (!listening) {
        claim.problem = server->error();
        return claim;
    }
    claim.role = InstanceClaim::Role::Listening;
    claim.server = std::move(server);
    return claim;
}

}  // namespace orvalis::app

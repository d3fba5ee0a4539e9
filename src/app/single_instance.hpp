// One window per user. The first window listens on a local socket private
// to the user; a later start hands it the paths of its command line and
// ends, and the window opens them exactly as if they had been dropped on it.
//
// What travels is only a list of absolute paths (no commands), read up to
// MAX_OPEN_REQUEST bytes; anything else is dropped whole.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

namespace orvalis::app {

// The longest request a window reads; a longer one is dropped unread.
constexpr qint64 MAX_OPEN_REQUEST = 1 << 20;

// A request: a fixed header, then each path in UTF-8 ended by a NUL byte.
QByteArray encode_open_request(const QStringList& paths);
// The paths of a request, or nullopt when it is not a well-formed request of
// absolute paths no longer than MAX_OPEN_REQUEST.
std::optional<QStringList> decode_open_request(const QByteArray& request);

// Where the user's window listens: a socket in the user's runtime folder
// ($XDG_RUNTIME_DIR, a folder only the user may enter), or a named pipe of
// the user's on Windows. Empty when there is no such place.
QString instance_server_name();

// The listening side, owned by the first window.
class InstanceServer : public QObject {
    Q_OBJECT
public:
    explicit InstanceServer(QObject* parent = nullptr);
    ~InstanceServer() override;

    // Listens on `name` (open to the user only). False with error() when it cannot.
    bool listen(const QString& name);
    QString error() const;

signals:
    // A later start asked to open these (absolute) paths; empty: it was
    // started without any, the window only comes to the front.
    void openRequested(const QStringList& paths);

private slots:
    void take_connections();

private:
    void read_from(QLocalSocket* socket);
    QLocalServer* server_;
};

enum class HandOver {
    Delivered,      // the window has the request
    NobodyListens,  // no socket there, or one left by a window that is gone
    NotTaken,       // a window listens but did not take the request in time
};

// Sends `paths` to the window listening on `name`.
HandOver hand_over(const QString& name, const QStringList& paths, int timeout_ms = 3000);

struct InstanceClaim {
    enum class Role {
        HandedOver,  // a window of the user took the paths: this start ends
        Listening,   // this start is the user's window and listens (`server`)
        Alone,       // no place to listen, or the open window does not answer (`problem`
                     // says which): a window of its own without hand-over
        TooLong,     // the paths do not fit in one request
    };
    Role role = Role::Alone;
    std::unique_ptr<InstanceServer> server;
    QString problem;
};

// Hands `paths` (absolute) to the user's running window, or becomes it. A
// lock beside the socket keeps two starts at the same moment from both
// becoming the window; a socket left by a window that ended abnormally is
// replaced, the socket of a window that is only slow never.
InstanceClaim claim_instance(const QString& name, const QStringList& paths);

}  // namespace orvalis::app

// One window per user: the request format, and a real local socket between
// the listening window and later starts (in one process here; the window
// processes themselves are in window_process_test.cpp).
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QSignalSpy>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "app/path_notes.hpp"
#include "app/single_instance.hpp"
#include "common/diagnostics.hpp"
#include "support/test_support.hpp"

namespace orvalis::app {
namespace {

using test::TempDir;

QByteArray raw(const char* bytes, std::size_t n) { return QByteArray(bytes, static_cast<qsizetype>(n)); }

const QByteArray HEADER = raw("orvalis-open/1\0", 15);

TEST(OpenRequest, CarriesAbsolutePathsExactly) {
    const std::vector<QStringList> lists = {
        {},
        {"/home/u/a.pdf"},
        {"/home/u/Этикетки 1.pdf", "/home/u/папка", "/tmp/x\ny.pdf", "/a b/ c "},
    };
    for (const auto& paths : lists) {
        const auto back = decode_open_request(encode_open_request(paths));
        ASSERT_TRUE(back.has_value()) << paths.join(',').toStdString();
        EXPECT_EQ(*back, paths);
    }
}

TEST(OpenRequest, AnythingButAListOfAbsolutePathsIsDroppedWhole) {
    struct Case {
        const char* what;
        QByteArray request;
    };
    const std::vector<Case> cases = {
        {"empty", {}},
        {"another header", raw("orvalis-open/2\0/a.pdf\0", 22)},
        {"no header", raw("/a.pdf\0", 7)},
        {"a relative path", HEADER + raw("a.pdf\0", 6)},
        {"a relative path after a good one", HEADER + raw("/a.pdf\0b.pdf\0", 13)},
        {"a built-in resource", HEADER + raw(":/orvalis/assets/logo.png\0", 26)},
        {"an empty path", HEADER + raw("/a.pdf\0\0", 8)},
        {"the last path not ended", HEADER + raw("/a.pdf", 6)},
        {"bytes that are not UTF-8", HEADER + raw("/a\xff\xfe.pdf\0", 9)},
        {"longer than the limit", HEADER + QByteArray(MAX_OPEN_REQUEST, 'a')},
    };
    for (const auto& c : cases) EXPECT_FALSE(decode_open_request(c.request).has_value()) << c.what;
    // Just under the limit is still read.
    const QString longest = "/" + QString(MAX_OPEN_REQUEST - HEADER.size() - 2, QChar('a'));
    EXPECT_TRUE(decode_open_request(encode_open_request({longest})).has_value());
}

class InstanceTest : public ::testing::Test {
protected:
    TempDir dir;
    const QString name = QString::fromStdString((dir.path() / "orvalis-window").string());

    // Lets the listening side read until `spy` has `n` signals or a second has passed.
    static void wait_for(QSignalSpy& spy, int n, int ms = 1000) {
        QElapsedTimer t;
        t.start();
        while (spy.count() < n && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
};

TEST_F(InstanceTest, TheFirstStartListensAndALaterOneHandsItsPathsOver) {
    InstanceClaim first = claim_instance(name, {"/ignored/as/first.pdf"});
    ASSERT_EQ(first.role, InstanceClaim::Role::Listening) << first.problem.toStdString();
    ASSERT_TRUE(first.server);
    QSignalSpy spy(first.server.get(), &InstanceServer::openRequested);

    const QStringList paths = {"/home/u/Этикетки.pdf", "/home/u/папка"};
    InstanceClaim second = claim_instance(name, paths);
    EXPECT_EQ(second.role, InstanceClaim::Role::HandedOver);
    EXPECT_FALSE(second.server);
    InstanceClaim third = claim_instance(name, {});  // a start without paths brings the window forward
    EXPECT_EQ(third.role, InstanceClaim::Role::HandedOver);

    wait_for(spy, 2);
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(spy[0][0].toStringList(), paths);
    EXPECT_EQ(spy[1][0].toStringList(), QStringList());
}

TEST_F(InstanceTest, ASocketLeftByAWindowThatDiedIsTakenOver) {
    // A bound socket file nobody listens on, as a killed window leaves it.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray path = name.toLocal8Bit();
    ASSERT_LT(static_cast<std::size_t>(path.size()), sizeof address.sun_path);
    std::memcpy(address.sun_path, path.constData(), static_cast<std::size_t>(path.size()));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);
    ASSERT_TRUE(QFileInfo::exists(name));

    EXPECT_EQ(hand_over(name, {"/a.pdf"}, 500), HandOver::NobodyListens);
    InstanceClaim claim = claim_instance(name, {});
    ASSERT_EQ(claim.role, InstanceClaim::Role::Listening) << claim.problem.toStdString();
    QSignalSpy spy(claim.server.get(), &InstanceServer::openRequested);
    EXPECT_EQ(hand_over(name, {"/a.pdf"}), HandOver::Delivered);
    wait_for(spy, 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toStringList(), QStringList{"/a.pdf"});
}

TEST_F(InstanceTest, OversizedGarbledAndStalledRequestsOpenNothing) {
    InstanceServer server;
    ASSERT_TRUE(server.listen(name)) << server.error().toStdString();
    QSignalSpy spy(&server, &InstanceServer::openRequested);

    // Each sender on its own thread, so the window's side reads while it writes.
    std::atomic<int> running{3};
    const auto send = [this, &running](const QByteArray& bytes, bool stay) {
        return std::thread([this, bytes, stay, &running] {
            struct Done {
                std::atomic<int>& n;
                ~Done() { --n; }
            } done{running};
            QLocalSocket s;
            s.connectToServer(name);
            if (!s.waitForConnected(2000)) return;
            s.write(bytes);
            while (s.bytesToWrite() > 0 && s.waitForBytesWritten(2000)) {
            }
            if (stay) {
                s.waitForDisconnected(8000);  // the window hangs up on it
                return;
            }
            s.disconnectFromServer();
            if (s.state() != QLocalSocket::UnconnectedState) s.waitForDisconnected(2000);
        });
    };
    std::vector<std::thread> senders;
    senders.push_back(send(HEADER + QByteArray(MAX_OPEN_REQUEST, '/'), false));   // over the cap
    senders.push_back(send(HEADER + raw("relative.pdf\0", 13), false));          // not a path list
    senders.push_back(send(encode_open_request({"/stalled.pdf"}).chopped(1), true));  // never ends
    // The stalled one is cut off after a few seconds.
    QElapsedTimer t;
    t.start();
    while (running > 0 && t.elapsed() < 15000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    for (auto& sender : senders) sender.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(spy.count(), 0);

    // The window still takes a good request afterwards.
    EXPECT_EQ(hand_over(name, {"/good.pdf"}), HandOver::Delivered);
    wait_for(spy, 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(spy[0][0].toStringList(), QStringList{"/good.pdf"});
}

TEST_F(InstanceTest, PathsThatDoNotFitInOneRequestAreRefusedBeforeAnythingIsSent) {
    InstanceServer server;
    ASSERT_TRUE(server.listen(name));
    QSignalSpy spy(&server, &InstanceServer::openRequested);
    QStringList many;
    for (int i = 0; i < 30000; ++i) many << "/home/u/labels/" + QString::number(i) + "/file-with-a-long-name.pdf";
    InstanceClaim claim = claim_instance(name, many);
    EXPECT_EQ(claim.role, InstanceClaim::Role::TooLong);
    wait_for(spy, 1, 300);
    EXPECT_EQ(spy.count(), 0);
}

TEST_F(InstanceTest, AWindowThatDoesNotReadKeepsItsSocket) {
    InstanceServer server;
    ASSERT_TRUE(server.listen(name));
    QSignalSpy spy(&server, &InstanceServer::openRequested);
    // More than the socket holds unread, while this window reads nothing.
    QStringList many;
    for (int i = 0; i < 15000; ++i) many << "/home/u/labels/" + QString::number(i) + "/file-with-a-long-name.pdf";
    ASSERT_LT(encode_open_request(many).size(), MAX_OPEN_REQUEST);
    InstanceClaim claim = claim_instance(name, many);
    EXPECT_EQ(claim.role, InstanceClaim::Role::Alone);
    EXPECT_FALSE(claim.server);
    EXPECT_EQ(claim.problem, "открытое окно Orvalis не отвечает");

    // Still the window's socket: once it reads again, it gets what comes next.
    QCoreApplication::processEvents();
    EXPECT_EQ(hand_over(name, {"/next.pdf"}), HandOver::Delivered);
    wait_for(spy, 1, 3000);
    ASSERT_FALSE(spy.isEmpty());
    EXPECT_EQ(spy.back()[0].toStringList(), QStringList{"/next.pdf"});
}

TEST(InstanceName, LivesInTheUsersRuntimeFolder) {
    TempDir runtime;
    test::ScopedEnv env("XDG_RUNTIME_DIR", runtime.path().c_str());
    EXPECT_EQ(instance_server_name().toStdString(), (runtime.path() / "orvalis-window").string());
}

// A flood of hand-overs naming long paths that are not there: what is
// logged stays small (a path is cut, a second names at most so many), and
// what is not named is still counted.
TEST(PathNotes, AFloodOfLongMissingPathsIsNamedWithinBounds) {
    struct Lines final : common::DiagnosticsSink {
        std::vector<std::string> lines;
        void write_line(std::string_view tag, std::string_view text) override {
            lines.push_back("[" + std::string(tag) + "] " + std::string(text));
        }
    } sink;
    const common::ScopedDiagnostics scope(sink);
    TempDir dir;
    const QString long_missing = QString::fromStdString((dir.path() / std::string(100'000, 'x')).string());
    test::write_file(dir.path() / "notes.txt", "not a PDF");
    // The clock stands still until the test moves it.
    auto now = std::chrono::steady_clock::now();
    PathNotes notes([&now] { return now; });
    QList<QUrl> urls;
    for (int i = 0; i < 50; ++i) urls << QUrl::fromLocalFile(long_missing + QString::number(i));
    urls << QUrl::fromLocalFile(QString::fromStdString((dir.path() / "notes.txt").string()));
    for (int request = 0; request < 10; ++request) notes.name_unusable(urls);

    std::size_t named = 0, bytes = 0;
    for (const std::string& l : sink.lines) {
        bytes += l.size();
        if (l.rfind("[WARN] Путь не найден: ", 0) == 0 || l.rfind("[WARN] Не PDF и не папка, пропущено: ", 0) == 0) ++named;
    }
    EXPECT_EQ(named, static_cast<std::size_t>(PathNotes::MAX_LINES_PER_SECOND)) << "all ten within a second";
    EXPECT_LT(bytes, 30'000u);
    ASSERT_FALSE(sink.lines.empty());
    EXPECT_EQ(sink.lines[0].rfind("[WARN] Путь не найден: " + dir.path().string(), 0), 0u) << sink.lines[0];
    EXPECT_NE(sink.lines[0].find("xxx…xxx"), std::string::npos) << "a long path is cut in its middle";
    EXPECT_EQ(sink.lines[1].substr(sink.lines[1].size() - 2), "x1") << "the path's end is kept";
    EXPECT_EQ(sink.lines[20], "[WARN] Ещё не открыто путей: 31 (не показаны)");
    EXPECT_EQ(sink.lines.back(), "[WARN] Ещё не открыто путей: 51 (не показаны)");

    // A second later, paths are named again.
    now += std::chrono::milliseconds(1100);
    sink.lines.clear();
    notes.name_unusable({QUrl::fromLocalFile(QString::fromStdString((dir.path() / "notes.txt").string()))});
    EXPECT_EQ(sink.lines, std::vector<std::string>{"[WARN] Не PDF и не папка, пропущено: " +
                                                   (dir.path() / "notes.txt").string()});
}

}  // namespace
}  // namespace orvalis::app

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <QWidget>
#include <csignal>

#include "app/termination.hpp"

namespace orvalis::app {
namespace {

// The handler only writes one byte to this socket (write is safe in a signal
// handler); the window's thread reads it and closes the window.
int g_signal_socket[2] = {-1, -1};

extern "C" void on_termination(int) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(g_signal_socket[0], &byte, 1);
}

}  // namespace

void close_on_termination(QWidget& window) {
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_signal_socket) != 0) return;
    ::fcntl(g_signal_socket[0], F_SETFL, O_NONBLOCK);
    auto* notifier = new QSocketNotifier(g_signal_socket[1], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
        char bytes[16];
        [[maybe_unused]] const ssize_t n = ::read(g_signal_socket[1], bytes, sizeof bytes);
        window.close();
    });
    struct sigaction sa {};
    sa.sa_handler = on_termination;
    sigemptyset(&sa.sa_mask);
    // A termination signal often comes twice at once (to the program and to
    // its group): each only closes the window. A second Ctrl+C has its
    // default effect.
    sa.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_flags = SA_RESETHAND | SA_RESTART;
    sigaction(SIGINT, &sa, nullptr);
}

}  // namespace orvalis::app

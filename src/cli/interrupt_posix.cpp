#include <pthread.h>

#include <csignal>

#include "cli/interrupt.hpp"
#include "cli/interrupt_platform.hpp"

namespace orvalis::cli {

namespace detail {

void catch_next_interrupt(InterruptHandler handler) {
    struct sigaction sa {};
    sa.sa_handler = handler;
    sigemptyset(&sa.sa_mask);
    // A second Ctrl+C is the user insisting: it has the default effect. A
    // termination signal often comes twice at once (`timeout` sends it to
    // the program and then to its whole group, a closed terminal to every
    // process of its session): each only asks the run to stop.
    sa.sa_flags = 0;
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
    // A parent may have started the program with these signals blocked; they
    // still stop the run (one sent before this point is taken now).
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    sigaddset(&interrupt, SIGHUP);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void end_on_interrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    std::signal(SIGHUP, SIG_DFL);
}

}  // namespace detail

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace orvalis::cli

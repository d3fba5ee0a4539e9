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
    sa.sa_flags = SA_RESETHAND;  // the handler runs once; the next signal has the default effect
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    // A parent may have started the program with these signals blocked; they
    // still stop the run (one sent before this point is taken now).
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigaddset(&interrupt, SIGTERM);
    pthread_sigmask(SIG_UNBLOCK, &interrupt, nullptr);
}

void end_on_interrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace detail

void ignore_broken_pipe() { std::signal(SIGPIPE, SIG_IGN); }

}  // namespace orvalis::cli

#include <csignal>

#include "cli/interrupt.hpp"
#include "cli/interrupt_platform.hpp"

namespace orvalis::cli {

namespace detail {

// The C runtime restores the default before it calls the handler, so the
// handler runs once and the next Ctrl+C ends the program.
void catch_next_interrupt(InterruptHandler handler) {
    std::signal(SIGINT, handler);
    std::signal(SIGTERM, handler);
}

void end_on_interrupt() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
}

}  // namespace detail

// Windows has no SIGPIPE: a write to a closed pipe just fails.
void ignore_broken_pipe() {}

}  // namespace orvalis::cli

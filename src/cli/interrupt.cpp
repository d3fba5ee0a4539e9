#include "cli/interrupt.hpp"

#include <atomic>
#include <csignal>

#include "cli/interrupt_platform.hpp"

namespace orvalis::cli {
namespace {

// The signal handler touches nothing but this flag: a lock-free atomic with
// static storage is all a handler may safely write.
static_assert(std::atomic<bool>::is_always_lock_free);
constinit std::atomic<bool> g_interrupted{false};
static_assert(std::atomic<int>::is_always_lock_free);
constinit std::atomic<int> g_signal{0};

// The first signal is the one that stopped the run.
extern "C" void on_interrupt(int signal_number) {
    int none = 0;
    g_signal.compare_exchange_strong(none, signal_number);
    g_interrupted.store(true);
}

}  // namespace

InterruptCatcher::InterruptCatcher() : stop_(runs::StopToken::over(g_interrupted)) {
    g_interrupted.store(false);
    g_signal.store(0);
    detail::catch_next_interrupt(on_interrupt);
}

int InterruptCatcher::signal_number() const { return g_signal.load(); }

bool InterruptCatcher::terminated() const {
    const int s = g_signal.load();
    return s != 0 && s != SIGINT;
}

int InterruptCatcher::exit_status() const { return 128 + (terminated() ? g_signal.load() : SIGINT); }

InterruptCatcher::~InterruptCatcher() { detail::end_on_interrupt(); }

}  // namespace orvalis::cli

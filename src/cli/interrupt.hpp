// Ctrl+C, or a termination signal (SIGTERM from a service manager, `kill` or
// `timeout`; SIGHUP from a closed terminal or a logout) while documents are
// read: the run stops after its current page, and what was read is saved
// under a name that says it is partial. A second Ctrl+C ends the program at
// once; a termination signal only ever asks to stop (it is often sent twice
// at once, and the program must still save).
#pragma once

#include "runs/stop_token.hpp"

namespace orvalis::cli {

// Catches Ctrl+C from its making to its end; there is one at a time.
class InterruptCatcher {
public:
    InterruptCatcher();
    ~InterruptCatcher();  // Ctrl+C ends the program again
    InterruptCatcher(const InterruptCatcher&) = delete;
    InterruptCatcher& operator=(const InterruptCatcher&) = delete;

    // Requested by the first Ctrl+C or termination signal.
    const runs::StopToken& stop() const { return stop_; }
    bool interrupted() const { return stop_.requested(); }
    // The signal that stopped the run (SIGINT, SIGTERM or SIGHUP); 0 before one came.
    int signal_number() const;
    // Stopped by a termination signal rather than Ctrl+C.
    bool terminated() const;
    // The status of a program that stopped so: 128 + the signal's number.
    int exit_status() const;

private:
    runs::StopToken stop_;
};

// A reader that closes the pipe early (`orvalis-cli extract … | head`) must
// not end the run before its CSV is saved: writes to it just fail.
void ignore_broken_pipe();

}  // namespace orvalis::cli

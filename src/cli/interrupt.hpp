// Ctrl+C (or SIGTERM, as a service manager or `kill` sends it) while
// documents are read: the first asks the run to stop after its current page
// (what was read is saved, under a name that says it is partial), the second
// ends the program at once.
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

    // Requested by the first Ctrl+C or SIGTERM.
    const runs::StopToken& stop() const { return stop_; }
    bool interrupted() const { return stop_.requested(); }
    // The signal that stopped the run (SIGINT or SIGTERM); 0 before one came.
    int signal_number() const;

private:
    runs::StopToken stop_;
};

// A reader that closes the pipe early (`orvalis-cli extract … | head`) must
// not end the run before its CSV is saved: writes to it just fail.
void ignore_broken_pipe();

}  // namespace orvalis::cli

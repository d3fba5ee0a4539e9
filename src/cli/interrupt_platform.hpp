// What the platform's signal code (interrupt_posix.cpp, interrupt_win.cpp)
// gives interrupt.cpp.
#pragma once

namespace orvalis::cli::detail {

using InterruptHandler = void (*)(int);

// Calls `handler` on the next Ctrl+C only (the one after it ends the program)
// and on every termination signal (SIGTERM; SIGHUP where there is one).
void catch_next_interrupt(InterruptHandler handler);

// Ctrl+C and the termination signals end the program.
void end_on_interrupt();

}  // namespace orvalis::cli::detail

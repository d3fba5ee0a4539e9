// What the platform's signal code (interrupt_posix.cpp, interrupt_win.cpp)
// gives interrupt.cpp.
#pragma once

namespace orvalis::cli::detail {

using InterruptHandler = void (*)(int);

// Calls `handler` on the next Ctrl+C only, and on the next SIGTERM only: the
// one after it ends the program.
void catch_next_interrupt(InterruptHandler handler);

// Ctrl+C and SIGTERM end the program.
void end_on_interrupt();

}  // namespace orvalis::cli::detail

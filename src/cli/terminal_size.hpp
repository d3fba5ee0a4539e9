// What the platform's terminal code (terminal_size_posix.cpp,
// terminal_size_win.cpp) gives terminal.cpp.
#pragma once

namespace orvalis::cli::detail {

// Columns of the terminal that shows standard error; 80 when it cannot be told.
int terminal_columns();

}  // namespace orvalis::cli::detail

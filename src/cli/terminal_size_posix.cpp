/*
 * Asks the system for the width of standard error's terminal, with 80 when the call fails or
 * reports zero columns.
 */
#include <sys/ioctl.h>
#include <unistd.h>

#include "cli/terminal_size.hpp"

namespace orvalis::cli::detail {

int terminal_columns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

}  // namespace orvalis::cli::detail

#include "cli/terminal_size.hpp"

namespace orvalis::cli::detail {

// The Windows console's width is not asked for: the line is drawn for the
// console's usual 80 columns.
int terminal_columns() { return 80; }

}  // namespace orvalis::cli::detail

// The devices' tagged lines ("[SCANNER] …", "[PRINT] …") go to the program's
// diagnostics sink, whichever thread writes them.
#pragma once

#include <string>

#include "common/diagnostics.hpp"

namespace orvalis::devices {

// Writes one line (given without its line feed, with its tag).
inline void log_line(const std::string& line) { common::write_tagged_line(common::diagnostics(), line); }

}  // namespace orvalis::devices

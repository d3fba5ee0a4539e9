// Where the devices' tagged diagnostic lines ("[SCANNER] …", "[PRINT] …") go.
// By default each line is written to standard output; a program that needs
// its standard output for something else (orvalis-cli scan) sends them
// elsewhere once at start.
#pragma once

#include <functional>
#include <string>

namespace orvalis::devices {

using LogSink = std::function<void(const std::string& line)>;

// Writes one line (given without its line feed). Safe from any thread; lines
// of different threads never interleave.
void log_line(const std::string& line);

// Sends the lines to `sink` from now on; an empty sink restores standard output.
void set_log_sink(LogSink sink);

}  // namespace orvalis::devices

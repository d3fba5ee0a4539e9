// The devices' commands of the command-line tool: a label to a PNG file, a
// serial scanner listened to (and its codes printed as labels), and the
// printers of the machine. Each takes its typed options and returns the
// process exit status.
#pragma once

#include <string>

#include "devices/scanner.hpp"

namespace orvalis::cli {

// orvalis-cli label CODE -o FILE.png [--template FILE]
struct LabelOptions {
    std::string code;
    std::string output;
    std::string template_path;  // empty: the built-in template
};
// 0 when the PNG was written; 2 when the template is unusable or the file
// cannot be written.
int run_label(const LabelOptions& options);

// orvalis-cli scan PORT [--baud N] [--print PRINTER [--template FILE] [--any-code]]
struct ScanOptions {
    std::string port;
    int baudrate = devices::scanner::DEFAULT_BAUDRATE;
    std::string printer;        // empty: codes are not printed
    std::string template_path;  // empty: the built-in template
    // A code that is not a marking code is not printed, and its "[PRINT]"
    // line says why (as in the window, by default); false (--any-code):
    // every code is printed.
    bool only_marking_codes = true;
};
// Each code on its own line on standard output as it arrives; statuses and
// "[SCANNER]"/"[PRINT]" lines on standard error. Runs until SIGINT or SIGTERM
// and then returns 0.
int run_scan(const ScanOptions& options);

// orvalis-cli printers: one printer per line, the default one marked "* ".
int run_printers();

}  // namespace orvalis::cli

// The devices' commands of the command-line tool: a label to a PNG file, the
// labels of many codes to a printer, a serial scanner listened to (and its
// codes printed as labels), and the printers of the machine. Each takes its typed options and returns the
// process exit status.
#pragma once

#include <string>
#include <vector>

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

// orvalis-cli print КОД|ФАЙЛ… --printer PRINTER [--template FILE] [--copies N]
struct PrintOptions {
    // An argument that names something existing (or a path the system will
    // not look into), or whose name ends in ".csv" or ".txt", is a codes file,
    // read as check reads it; any other argument is one code, as it stands.
    std::vector<std::string> inputs;
    std::string printer;
    std::string template_path;  // empty: the built-in template
    int copies = 1;             // 1 … MAX_COPIES labels of each code
};
inline constexpr int MAX_COPIES = 1000;
// Every input is read before anything is printed. Then, as each code is done
// with, "✅ {code}" ("✅ {code} ×{copies}") or "❌ {code} — {reason}" on
// standard output, and at the end the counts on standard error. 0 when every
// label was printed; 2 when any was not, an input cannot be read or holds no
// code, or the template is unusable; 128 + the signal's number after
// Ctrl+C or SIGTERM, which stop the printing before the next label.
int run_print(const PrintOptions& options);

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

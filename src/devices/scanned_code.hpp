// What happens to one code a scanner has read, wherever it was read (the
// window, orvalis-cli scan): its time stamp, the "[SCAN HH:MM:SS] {code}"
// line, the label printed in the duplicate-print mode with its
// "[PRINT HH:MM:SS] …" line (or the code refused when the mode prints only
// marking codes and this one is not), and the counting hooks. The code is
// taken in on the scanner's reading thread, one code at a time; its label is
// printed there (handle_scanned_code) or by a PrintQueue, so that a printer
// never holds up reading. What the user sees is the caller's.
#pragma once

#include <string>

#include "devices/printing.hpp"
#include "settings/print_config.hpp"

namespace orvalis::devices {

// The outcome of one scanned code.
struct ScannedCode {
    enum class Print {
        None,      // the mode is off or has no printer: nothing printed
        Answered,  // the label was rendered and the spooler answered (ok tells how)
        Threw,     // rendering or printing threw; message is the exception's text
        Refused,   // not a marking code while the mode prints only those: nothing
                   // printed, not a print attempt; message is the reason
        Queued,    // taken in, its label still to be printed (take_scanned_code)
        Dropped,   // its print queue stopped before the label was tried: nothing
                   // printed, not a print attempt; message is the reason
    };

    std::string code;
    std::string time;  // local "HH:MM:SS" when the code was taken in
    Print print = Print::None;
    bool ok = false;            // the spooler accepted the label
    std::string printer;        // the printer asked (empty when nothing was printed)
    std::string template_path;  // the template used for it
    std::string message;        // the spooler's answer, the exception's text or the refusal's reason

    // A print was tried (answered or not); a refused code was not.
    bool print_attempted() const { return print == Print::Answered || print == Print::Threw; }
    // The spooler gave an answer, accepted or not.
    bool printed() const { return print == Print::Answered; }
};

// The counting hooks of the flow (telemetry in the window; none in the
// command-line tool). Called on the thread that handles the code; an
// exception from a hook goes to the caller of handle_scanned_code.
class ScanHooks {
public:
    virtual ~ScanHooks() = default;
    // After the scan line, before any print.
    virtual void code_scanned(const ScannedCode& scanned) = 0;
    // After the print line of a print that was tried.
    virtual void print_attempted(const ScannedCode& scanned) = 0;
};

struct ScanFlowOptions {
    // "[SCAN HH:MM:SS] {code}" in the diagnostics; the command-line tool
    // prints the bare code on standard output instead.
    bool log_scan_line = true;
    // Printed when enabled with a printer named.
    settings::PrintConfig print;
    ScanHooks* hooks = nullptr;  // may be null
    // Follows the code on the scan line after " — " (the scan check's words).
    std::string scan_note;
};

// Stamps the code with `time` (the local time when empty), logs its scan line and calls the scan
// hook. When the mode asks for a label the result is Queued, with the printer
// and the template to use; with only_marking_codes set, a code that fails
// analysis::check_marking_code is Refused instead: "⛔ Не напечатано: {reason}"
// is logged and no print follows.
ScannedCode take_scanned_code(const std::string& code, const ScanFlowOptions& options, std::string time = {});

// Prints the label of a Queued code and logs "[PRINT HH:MM:SS] ✅ {message}"
// or "❌ {message}" (the time its scan was stamped with), or "❌ Исключение при
// печати: {error}" when rendering or printing threw (never passed on); then
// calls the print hook (may be null).
void print_scanned_code(ScannedCode& scanned, ScanHooks* hooks, const PrintLimit& limit);

// take_scanned_code, then print_scanned_code within PRINT_JOB_TIME_LIMIT.
ScannedCode handle_scanned_code(const std::string& code, const ScanFlowOptions& options);

// The refusal's line and notice: "⛔ Не напечатано: {reason}".
std::string refusal_text(const std::string& reason);

// The local time of day, "HH:MM:SS" on a 24-hour clock ("--:--:--" when the
// system cannot tell it).
std::string time_of_day();

}  // namespace orvalis::devices

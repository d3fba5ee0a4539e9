// What happens to one code a scanner has read, wherever it was read (the
// window, orvalis-cli scan): its time stamp, the "[SCAN HH:MM:SS] {code}"
// line, the label printed in the duplicate-print mode with its
// "[PRINT HH:MM:SS] …" line (or the code refused when the mode prints only
// marking codes and this one is not), and the counting hooks. Runs on the
// scanner's reading thread, one code at a time; what the user sees is the
// caller's.
#pragma once

#include <string>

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
};

// Stamps the code with the local time, logs its scan line, prints its label
// when the mode asks for it and logs "[PRINT HH:MM:SS] ✅ {message}" or
// "❌ {message}", or "❌ Исключение при печати: {error}" when rendering or
// printing threw (never passed on). With only_marking_codes set, a code that
// fails analysis::check_marking_code is not printed: "⛔ Не напечатано: {reason}"
// is logged and the print hook is not called.
ScannedCode handle_scanned_code(const std::string& code, const ScanFlowOptions& options);

// The refusal's line and notice: "⛔ Не напечатано: {reason}".
std::string refusal_text(const std::string& reason);

// The local time of day, "HH:MM:SS" on a 24-hour clock ("--:--:--" when the
// system cannot tell it).
std::string time_of_day();

}  // namespace orvalis::devices

/*
 * Takes a scanned code through logging, hooks and the optional label. take_scanned_code decides
 * whether a label is due and returns at once; print_scanned_code does the slow part and fills in
 * the outcome of the same ScannedCode. handle_scanned_code runs both in turn on the calling
 * thread, while a caller of the two halves may run them apart.
 */
#include "devices/scanned_code.hpp"

#include <ctime>
#include <exception>

#include "analysis/marking_code.hpp"
#include "common/diagnostics.hpp"
#include "common/platform.hpp"
#include "devices/printing.hpp"

namespace orvalis::devices {

std::string time_of_day() {
    std::tm tm{};
    if (!common::local_time(std::time(nullptr), tm)) return "--:--:--";
    // The text takes eight characters and a terminator; strftime returns the length without the
    // terminator, which becomes the string's length.
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &tm));
}

std::string refusal_text(const std::string& reason) { return "⛔ Не напечатано: " + reason; }

ScannedCode take_scanned_code(const std::string& code, const ScanFlowOptions& options, std::string time) {
    ScannedCode scanned;
    scanned.code = code;
    scanned.time = time.empty() ? time_of_day() : std::move(time);
    if (options.log_scan_line)
        common::diag(common::Tag::Scan, scanned.time, options.scan_note.empty() ? code : code + " — " + options.scan_note);
    // The hook sees the code with print still None, since the printing decision comes after it.
    if (options.hooks) options.hooks->code_scanned(scanned);

    const settings::PrintConfig& config = options.print;
    if (!config.enabled || config.printer_name.empty()) return scanned;
    if (config.only_marking_codes) {
        const analysis::CodeCheck check = analysis::check_marking_code(code);
        if (!check.ok) {
            // The printer and template stay empty for a refused code, because they are filled in
            // only when it is queued.
            scanned.print = ScannedCode::Print::Refused;
            scanned.message = check.reason;
            common::diag(common::Tag::Print, scanned.time, refusal_text(check.reason));
            return scanned;
        }
    }
    scanned.print = ScannedCode::Print::Queued;
    scanned.printer = config.printer_name;
    scanned.template_path = config.template_path;
    return scanned;
}

void print_scanned_code(ScannedCode& scanned, ScanHooks* hooks, const PrintLimit& limit) {
    try {
        const auto [ok, message] = print_code(scanned.code, scanned.printer, scanned.template_path, limit);
        scanned.print = ScannedCode::Print::Answered;
        scanned.ok = ok;
        scanned.message = message;
        common::diag(common::Tag::Print, scanned.time, std::string(ok ? "✅" : "❌") + " " + message);
    } catch (const std::exception& e) {
        scanned.print = ScannedCode::Print::Threw;
        scanned.ok = false;
        scanned.message = e.what();
        common::diag(common::Tag::Print, scanned.time, std::string("❌ Исключение при печати: ") + e.what());
    }
    // Called outside the try, so an exception from the hook reaches the caller and is not recorded
    // as a printing failure.
    if (hooks) hooks->print_attempted(scanned);
}

ScannedCode handle_scanned_code(const std::string& code, const ScanFlowOptions& options) {
    ScannedCode scanned = take_scanned_code(code, options);
    if (scanned.print == ScannedCode::Print::Queued)
        print_scanned_code(scanned, options.hooks, PrintLimit::after(PRINT_JOB_TIME_LIMIT));
    return scanned;
}

}  // namespace orvalis::devices

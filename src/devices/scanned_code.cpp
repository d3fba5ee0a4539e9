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
    char buf[16];
    return std::string(buf, std::strftime(buf, sizeof buf, "%H:%M:%S", &tm));
}

std::string refusal_text(const std::string& reason) { return "⛔ Не напечатано: " + reason; }

ScannedCode handle_scanned_code(const std::string& code, const ScanFlowOptions& options) {
    ScannedCode scanned;
    scanned.code = code;
    scanned.time = time_of_day();
    if (options.log_scan_line) common::diag(common::Tag::Scan, scanned.time, code);
    if (options.hooks) options.hooks->code_scanned(scanned);

    const settings::PrintConfig& config = options.print;
    if (!config.enabled || config.printer_name.empty()) return scanned;
    if (config.only_marking_codes) {
        const analysis::CodeCheck check = analysis::check_marking_code(code);
        if (!check.ok) {
            scanned.print = ScannedCode::Print::Refused;
            scanned.message = check.reason;
            common::diag(common::Tag::Print, scanned.time, refusal_text(check.reason));
            return scanned;
        }
    }
    scanned.printer = config.printer_name;
    scanned.template_path = config.template_path;
    try {
        const auto [ok, message] = print_code(code, config.printer_name, config.template_path);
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
    if (options.hooks) options.hooks->print_attempted(scanned);
    return scanned;
}

}  // namespace orvalis::devices

/*
 * Turns the stored print settings into the chip's text and colour, checking for the enabled mode
 * with a named printer first.
 */
#include "ui/print_chip.hpp"

#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {

std::pair<QString, QColor> format_print_value(const settings::PrintConfig& config) {
    namespace eco = orvalis::ecosystem;
    if (config.enabled && !config.printer_name.empty()) {
        const std::string& name = config.printer_name;
        // Counts code points, not bytes, so Cyrillic letters are not split: 24 characters stay
        // whole, 25 become 22 plus "…".
        const QString shown = QString::fromStdString(
            common::code_point_count(name) > 24 ? common::first_code_points(name, 22) + "…" : name);
        return {"ВКЛ → " + shown, color(eco::STATUS_SUCCESS)};
    }
    if (config.enabled) return {"ВКЛ (принтер не выбран)", color(eco::STATUS_WARNING)};
    return {"ВЫКЛ", color(eco::TEXT_MUTED)};
}

}  // namespace orvalis::ui

#include "ui/print_chip.hpp"

#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {

std::pair<QString, QColor> format_print_value(const devices::PrintConfig& config) {
    namespace eco = orvalis::ecosystem;
    if (config.enabled && !config.printer_name.empty()) {
        const std::u32string name = QString::fromStdString(config.printer_name).toStdU32String();
        QString shown = QString::fromStdString(config.printer_name);
        if (name.size() > 24) shown = QString::fromStdU32String(name.substr(0, 22)) + "…";
        return {"ВКЛ → " + shown, color(eco::STATUS_SUCCESS)};
    }
    if (config.enabled) return {"ВКЛ (принтер не выбран)", color(eco::STATUS_WARNING)};
    return {"ВЫКЛ", color(eco::TEXT_MUTED)};
}

}  // namespace orvalis::ui

// The print-mode chip's value for the stored duplicate-print settings.
#pragma once

#include <QColor>
#include <QString>
#include <utility>

#include "settings/print_config.hpp"

namespace orvalis::ui {

// "ВКЛ → {printer}" (a name over 24 characters cut to 22 and "…") in
// STATUS_SUCCESS; "ВКЛ (принтер не выбран)" in STATUS_WARNING; "ВЫКЛ" in TEXT_MUTED.
std::pair<QString, QColor> format_print_value(const settings::PrintConfig& config);

}  // namespace orvalis::ui

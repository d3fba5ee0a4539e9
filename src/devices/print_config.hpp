// The stored settings of the duplicate-print mode.
#pragma once

#include <string>

namespace orvalis::devices {

struct PrintConfig {
    bool enabled = false;
    std::string printer_name;   // empty: no printer chosen
    std::string template_path;  // empty: the built-in template
};

// From the state key "PrintConfig"; the defaults for anything but an object.
PrintConfig load_config();
// Stores {"enabled", "printer_name", "template_path"} in that order.
void save_config(const PrintConfig& config);

}  // namespace orvalis::devices

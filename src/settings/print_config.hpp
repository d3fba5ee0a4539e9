// The stored settings of the duplicate-print mode: which printer a scanned
// code's label goes to and with which template. Plain data and the store; the
// printing itself is the devices' business.
#pragma once

#include <string>

namespace orvalis::settings {

struct PrintConfig {
    bool enabled = false;
    std::string printer_name;   // empty: no printer chosen
    std::string template_path;  // empty: the built-in template
    // Only codes of a marking code's structure are printed; anything else
    // scanned (an EAN-13, a damaged code) is refused with its reason.
    bool only_marking_codes = true;
};

// From the state key "PrintConfig"; the defaults for anything but an object.
// "only_marking_codes" reads true unless it is the JSON value false (stores
// written before it existed lack it).
PrintConfig load_print_config();
// Stores {"enabled", "printer_name", "template_path", "only_marking_codes"}
// in that order.
void save_print_config(const PrintConfig& config);

}  // namespace orvalis::settings

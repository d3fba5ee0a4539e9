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
    // A code whose label was printed in this session is printed again when
    // scanned again; by default it is refused, so a code scanned twice never
    // gets two labels by mistake («Повторить» prints it on purpose).
    bool allow_repeats = false;
};

// From the state key "PrintConfig"; the defaults for anything but an object.
// "only_marking_codes" reads true unless it is the JSON value false (stores
// written before it existed lack it).
PrintConfig load_print_config();
// "allow_repeats" reads true only for the JSON value true.
// Stores {"enabled", "printer_name", "template_path", "only_marking_codes",
// "allow_repeats"} in that order.
void save_print_config(const PrintConfig& config);

}  // namespace orvalis::settings

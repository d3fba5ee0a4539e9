/*
 * Ties template loading, label rendering and printing into one call, and words the reason when a
 * limit ends a print.
 */
#include "devices/printing.hpp"

#include <algorithm>

#include "devices/label_render.hpp"

namespace orvalis::devices {

std::string PrintLimit::reason() const {
    if (cancelled()) return "печать прервана";
    // Truncates, then lifts to 1: 2500 ms reads as 2, 400 ms as 1 instead of 0.
    const auto seconds = std::max<long long>(1, std::chrono::duration_cast<std::chrono::seconds>(span).count());
    return "сервер печати не ответил за " + std::to_string(seconds) + " с";
}

ResultPair print_code(const std::string& code, const std::string& printer_name, const std::string& template_path,
                      const PrintLimit& limit) {
    const QImage label = render_label(code, load_template(template_path));
    return print_image(label, printer_name, limit);
}

}  // namespace orvalis::devices

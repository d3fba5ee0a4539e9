#include "devices/printing.hpp"

#include "devices/label_render.hpp"

namespace orvalis::devices {

ResultPair print_code(const std::string& code, const std::string& printer_name, const std::string& template_path) {
    const QImage label = render_label(code, load_template(template_path));
    return print_image(label, printer_name);
}

}  // namespace orvalis::devices

/*
 * Keeps the print settings as one JSON object under a single state key, read and written as a
 * whole.
 */
#include "devices/print_config.hpp"

#include "state/state.hpp"

namespace orvalis::devices {
namespace {
constexpr const char* REG_KEY = "PrintConfig";

std::string text_member(const common::Json& obj, const char* name) {
    const auto it = obj.find(name);
    return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

PrintConfig load_config() {
    const common::Json v = state::get(REG_KEY);
    PrintConfig c;
    if (!v.is_object()) return c;
    const auto it = v.find("enabled");
    // A missing key leaves this false; a present one is judged by json_truth and need not be a
    // boolean, whereas the text members read as empty unless they are strings.
    c.enabled = it != v.end() && common::json_truth(*it);
    c.printer_name = text_member(v, "printer_name");
    c.template_path = text_member(v, "template_path");
    return c;
}

void save_config(const PrintConfig& config) {
    common::Json v = common::Json::object();
    v["enabled"] = config.enabled;
    v["printer_name"] = config.printer_name;
    v["template_path"] = config.template_path;
    state::set(REG_KEY, v);
}

}  // namespace orvalis::devices

/*
 * Keeps the print settings as one JSON object in the state store; loading gives the struct's
 * defaults when the stored value is no object, and otherwise settles each member by its own rule.
 */
#include "settings/print_config.hpp"

#include "state/state.hpp"

namespace orvalis::settings {
namespace {
constexpr const char* REG_KEY = "PrintConfig";
}  // namespace

PrintConfig load_print_config() {
    const common::Json v = state::get(REG_KEY);
    PrintConfig c;
    if (!v.is_object()) return c;
    const auto it = v.find("enabled");
    // A missing member means off here, whatever default the struct has.
    c.enabled = it != v.end() && common::json_truth(*it);
    c.printer_name = common::text_member(v, "printer_name");
    c.template_path = common::text_member(v, "template_path");
    const auto only = v.find("only_marking_codes");
    // Missing or not a boolean, this one keeps the struct's default, unlike `allow_repeats` below,
    // which then becomes false.
    if (only != v.end() && only->is_boolean()) c.only_marking_codes = only->get<bool>();
    const auto repeats = v.find("allow_repeats");
    c.allow_repeats = repeats != v.end() && repeats->is_boolean() && repeats->get<bool>();
    return c;
}

void save_print_config(const PrintConfig& config) {
    common::Json v = common::Json::object();
    v["enabled"] = config.enabled;
    v["printer_name"] = config.printer_name;
    v["template_path"] = config.template_path;
    v["only_marking_codes"] = config.only_marking_codes;
    v["allow_repeats"] = config.allow_repeats;
    state::set(REG_KEY, v);
}

}  // namespace orvalis::settings

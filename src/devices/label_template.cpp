/*
 * Supplies label templates and turns their JSON values into checked pixels, colours and texts.
 * Templates come from a built-in constant or from files: list_templates offers entries whose path
 * goes back to load_template, with an empty path standing for the built-in one. Loading does not
 * check the layout; the value readers do that one member at a time while a label is drawn, and
 * throw TemplateError naming the element and member at fault. Broken files are handled more
 * mildly, with a diagnostic line and either an omission or the built-in template.
 */
#include "common/diagnostics.hpp"
#include "devices/label_template.hpp"

#include <QChar>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <system_error>
#include <utility>

#include "common/platform.hpp"
#include "common/text_file.hpp"
#include "common/utf8.hpp"
#include "devices/label_text.hpp"
#include "ecosystem/ecosystem.hpp"

namespace orvalis::devices {
namespace fs = std::filesystem;
using common::Json;

namespace {

// No template asks for more; beyond it a length is a mistake.
constexpr double MAX_PX = 1'000'000;

Json make_default_template() {
    Json t = Json::object();
    t["name"] = "По умолчанию (58×40 мм)";
    t["version"] = 1;
    t["page"] = Json{{"width_mm", 58}, {"height_mm", 40}, {"dpi", 203}};
    Json elements = Json::array();
    // The symbol ends at 3 + 22 = 25 mm, which leaves 3 mm before the text column at 28 mm.
    elements.push_back(
        Json{{"type", "datamatrix"}, {"x_mm", 3}, {"y_mm", 3}, {"source", "code"}, {"width_mm", 22}, {"height_mm", 22}});
    elements.push_back(
        Json{{"type", "text"}, {"x_mm", 28}, {"y_mm", 5}, {"content", "Код маркировки:"}, {"size_pt", 8}, {"bold", true}});
    // Wrapped at 28 mm from x = 28, the code ends at 56 mm, inside the 58 mm page.
    elements.push_back(Json{{"type", "text"},
                            {"x_mm", 28},
                            {"y_mm", 13},
                            {"source", "code_short"},
                            {"size_pt", 7},
                            {"wrap", true},
                            {"max_width_mm", 28}});
    elements.push_back(Json{{"type", "text"},
                            {"x_mm", 3},
                            {"y_mm", 33},
                            {"content", ecosystem::deployment().VENDOR_SITE_NAME},
                            {"size_pt", 7},
                            {"color", "#888888"}});
    t["elements"] = std::move(elements);
    return t;
}

}  // namespace

// The vendor's site name is read from the deployment on the first call and then stays fixed, so
// the program's context has to be installed before anything asks for this template.
const Json& DEFAULT_TEMPLATE() {
    static const Json t = make_default_template();
    return t;
}

Json read_template_file(const fs::path& path) { return common::read_json_file(path, MAX_TEMPLATE_BYTES); }

const fs::path& TEMPLATES_DIR() {
    static const fs::path dir = common::executable_dir() / "templates";
    return dir;
}

// Worked out anew on each call, unlike TEMPLATES_DIR. The folder is not created here and may not
// exist; add_folder_templates then adds nothing.
fs::path user_templates_dir() { return common::data_dir() / "VELDRANE" / "Tessarin" / "Orvalis" / "templates"; }

// Naming the vector type selects the overload for several folders instead of calling this one
// again.
std::vector<TemplateEntry> list_templates(const fs::path& dir) { return list_templates(std::vector<fs::path>{dir}); }

namespace {
// The templates of one folder, in order of their file names.
void add_folder_templates(const fs::path& dir, std::vector<TemplateEntry>& entries) {
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return;
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test must come first: for a shorter name size() - 5 would wrap round and
        // substr would throw.
        if (name.size() < 5 || common::ascii_lower_case(name.substr(name.size() - 5)) != ".json") continue;
        std::error_code type_ec;
        // When the type cannot be determined this is false and the entry stays, so that reading it
        // reports the error.
        if (it->is_directory(type_ec)) continue;
        files.emplace_back(common::lower_case(common::decode_utf8_lossy(name)), it->path());
    }
    // Pairs compare by key and then by path, so "Label.json" and "label.json", which share a key,
    // still come in a fixed order and not in the folder's own.
    std::sort(files.begin(), files.end());
    for (const auto& [key, path] : files) {
        const std::string file_name = path.filename().string();
        // The try block is inside the loop so that one broken file costs only its own entry.
        try {
            const Json t = read_template_file(path);
            if (!t.is_object()) throw std::runtime_error("верхний уровень — не объект JSON");
            const auto n = t.find("name");
            // Without a usable name the file's stem is shown: "58x40.json" is listed as "58x40".
            const std::string name =
                n != t.end() && common::json_truth(*n) ? template_value_text(*n) : path.stem().string();
            entries.push_back({name, path.string()});
        } catch (const std::exception& e) {
            common::diag(common::Tag::Print, "Шаблон " + file_name + " битый: " + e.what());
        }
    }
}
}  // namespace

std::vector<TemplateEntry> list_templates(const std::vector<fs::path>& dirs) {
    // The empty path is what load_template recognises as the built-in template. Templates of the
    // same name in different folders are all kept, since their paths tell them apart.
    std::vector<TemplateEntry> entries{{DEFAULT_TEMPLATE()["name"].get<std::string>(), ""}};
    for (const fs::path& dir : dirs) add_folder_templates(dir, entries);
    return entries;
}

// Returns a copy, so a caller may change it without touching the shared constant. A file that
// parses but holds no object is returned as it is; render_label rejects it.
Json load_template(const std::string& path) {
    if (path.empty()) return DEFAULT_TEMPLATE();
    try {
        return read_template_file(fs::path(path));
    } catch (const std::exception& e) {
        common::diag(common::Tag::Print, "Не загрузить шаблон " + path + ": " + e.what() + ", использую дефолтный");
        return DEFAULT_TEMPLATE();
    }
}

// ---- reading a template's values ----------------------------------------------------

std::string template_value_text(const Json& v) {
    return v.is_string() ? v.get<std::string>() : common::json_compact_text(v);
}

std::string template_place(int element) {
    return element > 0 ? "Шаблон, элемент " + std::to_string(element) : std::string("Шаблон");
}

double template_number(const Json& obj, const char* name, double fallback, int element) {
    const auto it = obj.find(name);
    if (it == obj.end()) return fallback;
    // Only an absent member takes the fallback. One that is present as null, true or "58" is an
    // error.
    if (!it->is_number())
        throw TemplateError(template_place(element) + ": «" + name + "» должно быть числом, а не " + template_value_text(*it));
    return it->get<double>();
}

int template_px(const Json& obj, const char* name, double fallback, double dpi, int element) {
    const double mm = template_number(obj, name, fallback, element);
    try {
        return _mm_to_px(mm, dpi);
    } catch (const TemplateError& e) {
        // _mm_to_px knows neither the element nor the member, so its message is wrapped with both
        // here.
        throw TemplateError(template_place(element) + ": «" + name + "»: " + e.what());
    }
}

bool template_flag(const Json& obj, const char* name) {
    const auto it = obj.find(name);
    return it != obj.end() && common::json_truth(*it);
}

QColor template_colour(const Json& obj, int element) {
    const auto it = obj.find("color");
    if (it == obj.end()) return QColor(0, 0, 0);
    // Dereferences `it`, so it may only be called once the member is known to exist.
    const auto bad = [&] {
        return TemplateError(template_place(element) + ": «color» должно быть цветом вида #RRGGBB, а не " + template_value_text(*it));
    };
    if (!it->is_string()) throw bad();
    const std::string& s = it->get_ref<const std::string&>();
    // Checked before Qt sees the text, because QColor would also accept colour names and longer
    // hex forms. The cast matters: isxdigit is undefined for the negative char values that
    // non-ASCII bytes can have.
    if ((s.size() != 7 && s.size() != 4) || s[0] != '#' ||
        !std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw bad();
    return QColor(QString::fromStdString(s));
}

int _mm_to_px(double mm, double dpi) {
    const double px = std::nearbyint(mm * dpi / 25.4);
    // Written as a negated comparison so that NaN fails it too; it also keeps the cast to int
    // below in range.
    if (!(std::fabs(px) <= MAX_PX))
        throw TemplateError("размер " + template_value_text(Json(mm)) + " мм при " + template_value_text(Json(dpi)) +
                            " dpi вне допустимых пределов");
    // 58 mm at 203 dpi is 463.54, so 464 pixels. Positions pass through here as well: 0 mm and
    // negative offsets come out as pixel 1. For sizes, side_px refuses such values beforehand.
    return std::max(1, static_cast<int>(px));
}

std::string _short_code(const std::string& code) {
    std::u32string out;
    // Works on code points, not bytes, so that a character of several bytes is judged whole.
    for (char32_t c : to_u32(code)) {
        bool printable = true;
        if (c != U' ') {
            switch (QChar::category(c)) {
            case QChar::Other_Control:
            case QChar::Other_Format:
            case QChar::Other_Surrogate:
            case QChar::Other_PrivateUse:
            case QChar::Other_NotAssigned:
            case QChar::Separator_Line:
            case QChar::Separator_Paragraph:
            case QChar::Separator_Space:
                printable = false;
                break;
            default:
                break;
            }
        }
        // Replaced one for one and never merged: a group separator inside a marking code (a
        // control character) becomes one space, which also gives wrapped text a gap there.
        out.push_back(printable ? c : U' ');
    }
    const auto b = out.find_first_not_of(U' ');
    // A code of nothing but spaces and unprintable characters gives an empty text, which draw_text
    // skips.
    if (b == std::u32string::npos) return {};
    const auto e = out.find_last_not_of(U' ');
    return to_utf8(out.substr(b, e - b + 1));
}

std::string _resolve_text(const Json& element, const std::string& code) {
    // "content" wins by being present, even when it is empty or null, and "source" is then not
    // looked at. A content of 58 is drawn as "58".
    if (const auto it = element.find("content"); it != element.end()) return template_value_text(*it);
    const auto src = element.find("source");
    if (src == element.end() || !src->is_string()) return {};
    if (*src == "code") return code;
    if (*src == "code_short") return _short_code(code);
    return {};
}

}  // namespace orvalis::devices

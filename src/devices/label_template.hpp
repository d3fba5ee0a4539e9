// Label templates: a JSON template lays out a Data Matrix symbol and text
// elements on a page given in millimetres and dots per inch (label_render
// draws it). This file holds the built-in template, the template files of a
// folder, and the reading of a template's values.
//
// Template (all lengths in mm, font sizes in points, all JSON numbers):
//   {"name": text, "version": 1,
//    "page": {"width_mm": 58, "height_mm": 40, "dpi": 203},
//    "elements": [
//      {"type": "datamatrix", "x_mm", "y_mm", "width_mm": 20, "height_mm": 20,
//       "gs1": true (false: plain Data Matrix even for a marking code)},
//      {"type": "text", "x_mm", "y_mm", "content": any | "source": "code"|"code_short",
//       "size_pt": 8, "bold": false, "color": "#000000", "wrap": false, "max_width_mm"}]}
// A missing "page" or "elements" takes the built-in one; elements of another
// type are skipped; members not listed are ignored.
#pragma once

#include <QColor>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/json_text.hpp"

namespace orvalis::devices {

// A template value of the wrong kind (a measurement that is not a number, a
// colour that is not "#RRGGBB", an element that is not an object, a size far
// beyond any label). render_label fails with it as a whole.
class TemplateError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The built-in template, "По умолчанию (58×40 мм)": a 22 mm symbol at (3, 3),
// "Код маркировки:" at (28, 5), the printable code wrapped to 28 mm at
// (28, 13) and the vendor's site name in grey at (3, 33), on 58 × 40 mm at
// 203 dpi. One shared constant, built on first use.
const common::Json& DEFAULT_TEMPLATE();

// A template is a few hundred bytes and a handful of elements; a file or an
// element list beyond these is refused (drawing it would cost minutes and
// gigabytes), and a text element draws at most MAX_TEMPLATE_TEXT characters.
inline constexpr std::uintmax_t MAX_TEMPLATE_BYTES = 1024 * 1024;
inline constexpr std::size_t MAX_TEMPLATE_ELEMENTS = 64;
inline constexpr std::size_t MAX_TEMPLATE_TEXT = 2000;

// The template file's JSON value; a file over MAX_TEMPLATE_BYTES is refused
// before it is read (std::runtime_error, as for any file that does not read).
common::Json read_template_file(const std::filesystem::path& path);

// The folder "templates" beside the executable (fixed on first use): the
// templates that come with the program.
const std::filesystem::path& TEMPLATES_DIR();

// The user's own templates: "VELDRANE/Tessarin/Orvalis/templates" in the user's
// data folder ($XDG_DATA_HOME or ~/.local/share; %APPDATA% on Windows).
std::filesystem::path user_templates_dir();

struct TemplateEntry {
    std::string name;
    std::string path;  // empty for the built-in template
};

// The built-in entry, then every readable "*.json" (any case) of `dir`
// ordered by file name without regard to case. A file that cannot be read,
// is not JSON (a byte-order mark counts as not JSON) or is not an object is
// left out with "[PRINT] Шаблон {file name} битый: {error}".
std::vector<TemplateEntry> list_templates(const std::filesystem::path& dir = TEMPLATES_DIR());
// The same over several folders: the built-in entry, then each folder's files
// in turn.
std::vector<TemplateEntry> list_templates(const std::vector<std::filesystem::path>& dirs);

// The template in the file; the built-in one for an empty path, and after
// "[PRINT] Не загрузить шаблон {path}: {error}, использую дефолтный" when the
// file cannot be read or parsed.
common::Json load_template(const std::string& path);

// ---- reading a template's values (element 0 is the page) ----------------------------

// A value as the messages quote it: a text as it is, anything else as its JSON text.
std::string template_value_text(const common::Json& v);
// "Шаблон" for the page, "Шаблон, элемент {n}" for the n-th element (from 1).
std::string template_place(int element);
// A number member, `fallback` when absent; TemplateError for another kind.
double template_number(const common::Json& obj, const char* name, double fallback, int element);
// A length member (mm) in pixels at `dpi` (see _mm_to_px).
int template_px(const common::Json& obj, const char* name, double fallback, double dpi, int element);
// The truth of a member; false when absent.
bool template_flag(const common::Json& obj, const char* name);
// The "color" member ("#RRGGBB" or "#RGB"), black when absent.
QColor template_colour(const common::Json& obj, int element);

// mm × dpi / 25.4, rounded half to even, at least 1. Throws TemplateError
// for a result beyond ±1,000,000 pixels.
int _mm_to_px(double mm, double dpi);

// Every character of the categories Cc, Cf, Cs, Co, Cn, Zl, Zp and Zs (but
// U+0020 itself) becomes a space; spaces are then trimmed from both ends.
std::string _short_code(const std::string& code);

// The text of a text element: its "content" (a JSON text as it is, another
// value as its JSON text), else by "source": "code" → the code,
// "code_short" → _short_code(code), anything else → "".
std::string _resolve_text(const common::Json& element, const std::string& code);

}  // namespace orvalis::devices

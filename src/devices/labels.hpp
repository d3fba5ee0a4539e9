// Label templates and label rendering: a JSON template lays out a Data Matrix
// symbol and text elements on a page given in millimetres and dots per inch;
// render_label turns a code into the label's bitmap.
//
// Template (all lengths in mm, font sizes in points, all JSON numbers):
//   {"name": text, "version": 1,
//    "page": {"width_mm": 58, "height_mm": 40, "dpi": 203},
//    "elements": [
//      {"type": "datamatrix", "x_mm", "y_mm", "width_mm": 20, "height_mm": 20},
//      {"type": "text", "x_mm", "y_mm", "content": any | "source": "code"|"code_short",
//       "size_pt": 8, "bold": false, "color": "#000000", "wrap": false, "max_width_mm"}]}
// A missing "page" or "elements" takes the built-in one; elements of another
// type are skipped; members not listed are ignored.
#pragma once

#include <QImage>
#include <QRawFont>

#include <filesystem>
#include <optional>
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

// The folder "templates" beside the executable (fixed on first use).
const std::filesystem::path& TEMPLATES_DIR();

struct TemplateEntry {
    std::string name;
    std::string path;  // empty for the built-in template
};

// The built-in entry, then every readable "*.json" (any case) of `dir`
// ordered by file name without regard to case. A file that cannot be read,
// is not JSON (a byte-order mark counts as not JSON) or is not an object is
// left out with "[PRINT] Шаблон {file name} битый: {error}".
std::vector<TemplateEntry> list_templates(const std::filesystem::path& dir = TEMPLATES_DIR());

// The template in the file; the built-in one for an empty path, and after
// "[PRINT] Не загрузить шаблон {path}: {error}, использую дефолтный" when the
// file cannot be read or parsed.
common::Json load_template(const std::string& path);

// Whether the Data Matrix encoder works (probed once).
bool is_dmtx_encode_available();

// The label for `code`: an RGB bitmap of the page's pixel size, white where
// nothing is drawn; its text "dpi" and its dots per metre carry the
// template's resolution. An absent or empty template means the built-in one.
// Throws TemplateError for a template value of the wrong kind. Needs a
// QGuiApplication (fonts); safe from any thread.
QImage render_label(const std::string& code, const common::Json& label_template = nullptr);

// The symbol for `code` (its UTF-8 bytes, libdmtx's default settings: no
// FNC1, so a group separator is the plain byte 0x1D), with the encoder's white
// margin; nothing after "[PRINT] Не удалось закодировать DataMatrix: {error}".
std::optional<QImage> render_datamatrix(const std::string& code);

// The resolution a label was rendered at (203 when it does not say).
double label_dpi(const QImage& label);

// ---- helpers of render_label, exposed for their tests ----------------------------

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

struct LabelFont {
    QRawFont raw;
    int pixel_size = 0;
    bool builtin = false;  // the program's own face, used when no file loads
    std::string file;      // the file that was loaded (empty for the built-in face)
};

// size_pt (whole points) × dpi / 72 rounded half to even, at least 8 pixels. Files tried:
// bold "arialbd.ttf" then "arial.ttf", regular "arial.ttf" then
// "calibri.ttf"; each by its bare name, then in the Windows fonts folder,
// then in the system's font folders, where Liberation Sans stands in for
// Arial and Carlito for Calibri. The last resort is the program's built-in
// face (DejaVu Sans) at the same size. A bold face is never faked.
LabelFont _try_load_font(double size_pt, double dpi, bool bold);

// Width (right − left) and right edge of `text` drawn at the origin.
struct TextExtent {
    double width = 0;
    double right = 0;
};
TextExtent measure_text(const LabelFont& font, const std::string& text);

// Lines of `text` no wider than `max_width` pixels: words (split at runs of
// the code white-space set) joined with single spaces while they fit; a word
// whose right edge alone exceeds the limit is broken by characters, its last
// piece staying open for the next words. No words: the text as one line.
std::vector<std::string> _wrap_text(const std::string& text, const LabelFont& font, double max_width);

}  // namespace orvalis::devices

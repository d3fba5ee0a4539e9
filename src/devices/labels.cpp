/*
 * Turns a code string and a JSON template into a label image ready for printing. render_label
 * checks the page, converts millimetres to pixels, then hands the elements in array order to the
 * DataMatrix or text drawing code on one shared painter, so later elements paint over earlier
 * ones. Bad template values end rendering with a TemplateError that names the element, while a
 * code that cannot be encoded leaves a placeholder and a font that is not found falls back to the
 * built-in one. The exact resolution travels with the image as a text entry, which label_dpi reads
 * back.
 */
#include "devices/labels.hpp"

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QGlyphRun>
#include <QGuiApplication>
#include <QPainter>
#include <QStandardPaths>

#include <dmtx.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <system_error>
#include <unordered_map>

#include "common/platform.hpp"
#include "common/text_file.hpp"
#include "common/utf8.hpp"
#include "devices/device_log.hpp"
#include "ecosystem/ecosystem.hpp"

namespace orvalis::devices {
namespace fs = std::filesystem;
using common::Json;

namespace {

// Used both for a page without a dpi value and for an image that carries no usable dpi text.
constexpr double DEFAULT_DPI = 203;
// No label printer comes near these; a template asking for more is a mistake
// that would otherwise cost gigabytes.
constexpr int MAX_LABEL_SIDE_PX = 10000;
// draw_text rejects sizes above this limit, while _try_load_font clamps to it.
constexpr int MAX_FONT_PX = 2000;
// Bounds the rounded pixel value before it is cast to int, where an out-of-range double would be
// undefined behaviour.
constexpr double MAX_PX = 1'000'000;
constexpr int MARKER_FONT_PX = 11;
constexpr const char* BUILTIN_FONT = ":/orvalis/fonts/DejaVuSans.ttf";
constexpr const char* DPI_KEY = "dpi";

// Strings come out bare, without JSON quotes; other values come out as compact JSON. It serves
// error messages as well as text that is printed on the label.
std::string json_text(const Json& v) { return v.is_string() ? v.get<std::string>() : common::json_compact_text(v); }

// ---- reading template values ---------------------------------------------------

std::string where_of(int element) {
    // Elements are counted from 1; 0 stands for the template as a whole, including its page.
    return element > 0 ? "Шаблон, элемент " + std::to_string(element) : std::string("Шаблон");
}

// The fallback covers only an absent member. One that is present with another type, null included,
// throws instead of being replaced.
double number_member(const Json& obj, const char* name, double fallback, int element) {
    const auto it = obj.find(name);
    if (it == obj.end()) return fallback;
    if (!it->is_number())
        throw TemplateError(where_of(element) + ": «" + name + "» должно быть числом, а не " + json_text(*it));
    return it->get<double>();
}

// A length member in pixels (see _mm_to_px).
int px_member(const Json& obj, const char* name, double fallback, double dpi, int element) {
    // This read stays outside the try block because its error already names the place; inside, the
    // prefix would be added twice. The fallback is in millimetres, like the member itself.
    const double mm = number_member(obj, name, fallback, element);
    try {
        // _mm_to_px knows neither the member nor the element, so both are put in front of its
        // message here.
        return _mm_to_px(mm, dpi);
    } catch (const TemplateError& e) {
        throw TemplateError(where_of(element) + ": «" + name + "»: " + e.what());
    }
}

bool truth_member(const Json& obj, const char* name) {
    const auto it = obj.find(name);
    return it != obj.end() && common::json_truth(*it);
}

QColor color_member(const Json& obj, int element) {
    const auto it = obj.find("color");
    if (it == obj.end()) return QColor(0, 0, 0);
    const auto bad = [&] {
        return TemplateError(where_of(element) + ": «color» должно быть цветом вида #RRGGBB, а не " + json_text(*it));
    };
    if (!it->is_string()) throw bad();
    const std::string& s = it->get_ref<const std::string&>();
    // The length is tested first, so s[0] and the range after it exist. The short form #RGB passes
    // too. The check is stricter than QColor, which would also take colour names such as "red".
    if ((s.size() != 7 && s.size() != 4) || s[0] != '#' ||
        !std::all_of(s.begin() + 1, s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        throw bad();
    return QColor(QString::fromStdString(s));
}

// Only the upper bound is checked here; the lower bound of 1 pixel already comes from _mm_to_px.
int checked_side(int px, const char* what, int element) {
    if (px > MAX_LABEL_SIDE_PX)
        throw TemplateError(where_of(element) + ": " + what + " " + std::to_string(px) +
                            " пикселей — слишком велико (не больше " + std::to_string(MAX_LABEL_SIDE_PX) + ")");
    return px;
}

// ---- fonts ------------------------------------------------------------------------

std::vector<std::string> stand_ins(const std::string& file) {
    // The names are compared exactly, so the caller must pass them in lower case. The Liberation
    // and Carlito faces have the same character widths as the fonts they replace, so text wraps at
    // much the same places.
    if (file == "arial.ttf") return {"LiberationSans-Regular.ttf"};
    if (file == "arialbd.ttf") return {"LiberationSans-Bold.ttf"};
    if (file == "calibri.ttf") return {"Carlito-Regular.ttf"};
    return {};
}

std::string lower_ascii(std::string s) {
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// The order is a priority: find_system_fonts keeps the first match, so a font in Qt's standard
// locations wins over one in the two fixed folders.
std::vector<fs::path> system_font_dirs() {
    std::vector<fs::path> dirs;
    for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::FontsLocation))
        dirs.emplace_back(d.toStdString());
    dirs.emplace_back("/usr/local/share/fonts");
    dirs.emplace_back("/usr/share/fonts");
    return dirs;
}

// The first file of each wanted name (lower case) found under the system's
// font folders, searched in order and recursively.
std::map<std::string, fs::path> find_system_fonts(const std::vector<std::string>& wanted) {
    std::map<std::string, fs::path> found;
    for (const fs::path& dir : system_font_dirs()) {
        std::error_code ec;
        if (!fs::is_directory(dir, ec)) continue;
        fs::recursive_directory_iterator it(dir, fs::directory_options::skip_permission_denied, ec), end;
        // A failed step ends the walk of this folder only, and the matches found so far are kept.
        // An entry that is not a regular file is passed over, and increment then sets ec anew.
        for (; !ec && it != end; it.increment(ec)) {
            if (!it->is_regular_file(ec)) continue;
            const std::string name = lower_ascii(it->path().filename().string());
            // emplace leaves an existing key alone, which is what makes the first file found win.
            if (std::find(wanted.begin(), wanted.end(), name) != wanted.end()) found.emplace(name, it->path());
        }
    }
    return found;
}

// Any failure gives an invalid QRawFont instead of an exception, so callers test isValid() and go
// on to the next candidate.
QRawFont load_font_file(const fs::path& path, int pixel_size) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    QRawFont font(QString::fromStdString(path.string()), pixel_size);
    return font.isValid() ? font : QRawFont();
}

LabelFont builtin_font(int pixel_size) {
    LabelFont f;
    QFile file(BUILTIN_FONT);
    // The path names a Qt resource inside the program. If it cannot be opened, raw stays invalid,
    // and the drawing code then leaves the text out.
    if (file.open(QIODevice::ReadOnly)) f.raw = QRawFont(file.readAll(), pixel_size);
    f.pixel_size = pixel_size;
    f.builtin = true;
    return f;
}

// ---- text measuring and drawing ----------------------------------------------------

struct Extent {
    // left is zero or negative and right is at least the advance for a single glyph, since glyph()
    // clamps both. An extent therefore covers the pen's path as well as the ink.
    double left = 0, right = 0, advance = 0;
};

// Appending to a default Extent leaves b unchanged as long as b.left <= 0 and b.right >= 0, so a
// run can start from an empty value.
Extent concat(const Extent& a, const Extent& b) {
    return {std::min(a.left, a.advance + b.left), std::max(a.right, a.advance + b.right), a.advance + b.advance};
}

struct Glyph {
    quint32 index = 0;
    Extent extent;
};

// Glyphs of one font, looked up once per character for one rendering. Text is
// laid out character by character (no shaping or kerning), so that a line is
// exactly as wide when drawn as it was when measured for wrapping.
class Typesetter {
public:
    // Only a reference is kept: the font must live as long as the Typesetter, and a temporary must
    // not be passed.
    explicit Typesetter(const LabelFont& font) : font_(font) {}

    const Glyph& glyph(char32_t c) {
        auto it = cache_.find(c);
        if (it != cache_.end()) return it->second;
        Glyph g;
        // The length of 1 is passed because a single character has no terminator. A character
        // beyond the 16-bit range becomes a surrogate pair in the QString.
        const QList<quint32> indexes = font_.raw.glyphIndexesForString(QString::fromUcs4(&c, 1));
        if (!indexes.isEmpty()) {
            g.index = indexes.front();
            const QList<QPointF> advances = font_.raw.advancesForGlyphIndexes(QList<quint32>{g.index});
            g.extent.advance = advances.isEmpty() ? 0 : advances.front().x();
            const QRectF ink = font_.raw.boundingRect(g.index);
            // Ink that starts right of the origin does not narrow the extent, while ink that hangs
            // out on the left widens it. A glyph without ink, such as a space, spans just its
            // advance.
            g.extent.left = ink.isEmpty() ? 0 : std::min(0.0, ink.left());
            g.extent.right = ink.isEmpty() ? g.extent.advance : std::max(g.extent.advance, ink.right());
        }
        return cache_.emplace(c, g).first->second;
    }

    Extent extent(const std::u32string& text) {
        Extent e;
        for (char32_t c : text) e = concat(e, glyph(c).extent);
        return e;
    }

    void draw(QPainter& painter, const std::u32string& text, double x, double y) {
        if (text.empty()) return;
        QList<quint32> indexes;
        QList<QPointF> positions;
        double pen = 0;
        for (char32_t c : text) {
            const Glyph& g = glyph(c);
            indexes.push_back(g.index);
            // Positions are relative to the start of the run and use the unrounded advances, so
            // rounding errors do not build up along the line.
            positions.push_back(QPointF(pen, 0));
            pen += g.extent.advance;
        }
        QGlyphRun run;
        run.setRawFont(font_.raw);
        run.setGlyphIndexes(indexes);
        run.setPositions(positions);
        // The position is the left end of the text and the top of the font's ascender.
        painter.drawGlyphRun(QPointF(x, y + std::round(font_.raw.ascent())), run);
    }

private:
    const LabelFont& font_;
    std::unordered_map<char32_t, Glyph> cache_;
};

std::u32string to_u32(const std::string& utf8) {
    // The explicit size keeps zero bytes inside the text. Qt turns invalid UTF-8 into replacement
    // characters rather than failing.
    const QList<uint> ucs4 = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size())).toUcs4();
    return std::u32string(ucs4.begin(), ucs4.end());
}

std::string to_utf8(const std::u32string& text) {
    return QString::fromUcs4(text.data(), static_cast<qsizetype>(text.size())).toStdString();
}

// Words are gathered first, then placed greedily: each one joins the current line if the result
// still fits, otherwise it starts a new line. Runs of white space shrink to one space, and leading
// and trailing ones vanish.
std::vector<std::u32string> wrap(const std::u32string& text, Typesetter& ts, double limit) {
    std::vector<std::u32string> words;
    std::u32string word;
    for (char32_t c : text) {
        if (common::is_code_space(c)) {
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            if (!word.empty()) words.push_back(std::move(word)), word.clear();
        } else {
            word.push_back(c);
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    // Without any word the input is returned as it is, spaces included, so a caller gets one line
    // even for empty text.
    if (words.empty()) return {text};

    std::vector<std::u32string> lines;
    std::u32string line;
    Extent line_extent;
    const Extent space = ts.glyph(U' ').extent;
    for (const std::u32string& w : words) {
        const Extent we = ts.extent(w);
        const Extent candidate = line.empty() ? we : concat(concat(line_extent, space), we);
        // The full ink width is compared here, including ink left of the origin. With a limit of
        // 100, a line extent of 60, a space of 5 and a word of 40 give 105, so the word moves to
        // the next line.
        if (candidate.right - candidate.left <= limit) {
            if (!line.empty()) line.push_back(U' ');
            line += w;
            line_extent = candidate;
            continue;
        }
        if (!line.empty()) lines.push_back(std::move(line));
        line.clear();
        line_extent = Extent{};
        // Breaking looks at the right edge alone. A word with left -2 and right 99 fails the width
        // test at a limit of 100, yet it stays whole on a line of its own.
        if (we.right > limit) {
            std::u32string piece;
            Extent piece_extent;
            for (char32_t c : w) {
                const Extent next = concat(piece_extent, ts.glyph(c).extent);
                // The test for an empty piece guarantees progress: a glyph wider than the limit
                // still gets a line to itself, and no empty line is emitted.
                if (next.right <= limit || piece.empty()) {
                    piece.push_back(c);
                    piece_extent = next;
                } else {
                    lines.push_back(std::move(piece));
                    piece.assign(1, c);
                    piece_extent = concat(Extent{}, ts.glyph(c).extent);
                }
            }
            // The last piece becomes the open line, with its extent, so the next word can follow
            // it if there is room.
            line = std::move(piece);
            line_extent = piece_extent;
        } else {
            line = w;
            line_extent = we;
        }
    }
    if (!line.empty()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::u32string> split_line_breaks(const std::u32string& text) {
    // Starting with one line means that empty text gives one empty line, and a trailing break
    // gives an empty last line.
    std::vector<std::u32string> lines(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c == U'\r' || c == U'\n') {
            // Skipping the LF after a CR keeps the pair from counting as two breaks.
            if (c == U'\r' && i + 1 < text.size() && text[i + 1] == U'\n') ++i;
            lines.emplace_back();
        } else {
            lines.back().push_back(c);
        }
    }
    return lines;
}

// ---- elements ------------------------------------------------------------------------

void draw_placeholder(QPainter& painter, int x, int y, int side) {
    // A black outline 2 pixels wide from (x, y) to (x + side, y + side), inclusive.
    const int extent = side + 1;
    painter.fillRect(x, y, extent, 2, Qt::black);
    // The bottom and right bars start 2 pixels before the end of the extent. For side 10 at y = 0
    // the extent is 11, and the bar fills rows 9 and 10.
    painter.fillRect(x, y + extent - 2, extent, 2, Qt::black);
    painter.fillRect(x, y, 2, extent, Qt::black);
    painter.fillRect(x + extent - 2, y, 2, extent, Qt::black);
    LabelFont marker = builtin_font(MARKER_FONT_PX);
    // Without a usable font the outline alone marks the spot.
    if (!marker.raw.isValid()) return;
    Typesetter ts(marker);
    painter.setPen(QColor(255, 0, 0));
    // The offset of 4 pixels keeps the start of the text clear of the 2-pixel outline.
    ts.draw(painter, U"нет DataMatrix", x + 4, y + 4);
}

void draw_datamatrix(QPainter& painter, const Json& el, const std::string& code, int x, int y, double dpi,
                     int index) {
    // Both sides are checked before encoding, so a bad size is reported even when the code itself
    // cannot be encoded.
    const int w = checked_side(px_member(el, "width_mm", 20, dpi, index), "ширина символа", index);
    const int h = checked_side(px_member(el, "height_mm", 20, dpi, index), "высота символа", index);
    if (const std::optional<QImage> symbol = render_datamatrix(code)) {
        // The symbol is stretched to exactly w by h, whatever its own proportions. Fast
        // transformation picks the nearest pixel, so module edges stay hard instead of turning
        // grey.
        const QImage scaled = symbol->scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(QPoint(x, y), scaled);
        // The painter is shared with the elements that follow, so the usual blending mode has to
        // be restored.
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    } else {
        // The placeholder is square and takes its side from the width; the height is not used.
        draw_placeholder(painter, x, y, w);
    }
}

void draw_text(QPainter& painter, const Json& el, const std::string& code, int x, int y, double dpi, int page_height,
               int index) {
    const std::string text = _resolve_text(el, code);
    // An element with no text ends here, before its size, colour and width are checked.
    if (text.empty()) return;
    // Point sizes are cut to whole numbers: 7.9 becomes 7.
    const double size = std::trunc(number_member(el, "size_pt", 8, index));
    const double font_px = std::nearbyint(size * dpi / 72.0);
    // The negated comparison also rejects NaN, for which any ordinary comparison is false.
    if (!(font_px <= MAX_FONT_PX))
        throw TemplateError(where_of(index) + ": шрифт " + json_text(Json(size)) + " пт при " + json_text(Json(dpi)) +
                            " dpi слишком велик (не больше " + std::to_string(MAX_FONT_PX) + " пикселей)");
    const bool bold = truth_member(el, "bold");
    const QColor color = color_member(el, index);
    // Both members must be truthy. Otherwise the text is split only at its own line breaks,
    // however wide the lines get.
    const bool wrapping = truth_member(el, "wrap") && truth_member(el, "max_width_mm");
    const double max_width = wrapping ? px_member(el, "max_width_mm", 0, dpi, index) : 0;

    const LabelFont font = _try_load_font(size, dpi, bold);
    if (!font.raw.isValid()) return;
    // The line step follows the regular face's pixel size for this point size.
    const int step = static_cast<int>(std::trunc(std::max(8.0, font_px) * 1.15));
    Typesetter ts(font);
    const std::u32string u = to_u32(text);
    const std::vector<std::u32string> lines = wrapping ? wrap(u, ts, max_width) : split_line_breaks(u);
    painter.setPen(color);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double line_y = y + static_cast<double>(i) * step;
        if (line_y >= page_height) break;  // cut off at the page edge
        ts.draw(painter, lines[i], x, line_y);
    }
}

// The layout also supplies the page or the elements to templates that lack them, so both members
// must stay present and valid. The short code starts at 28 mm and wraps at 28 mm, which ends it at
// 56 of the 58 mm.
Json make_default_template() {
    Json t = Json::object();
    t["name"] = "По умолчанию (58×40 мм)";
    t["version"] = 1;
    t["page"] = Json{{"width_mm", 58}, {"height_mm", 40}, {"dpi", 203}};
    Json elements = Json::array();
    elements.push_back(
        Json{{"type", "datamatrix"}, {"x_mm", 3}, {"y_mm", 3}, {"source", "code"}, {"width_mm", 22}, {"height_mm", 22}});
    elements.push_back(
        Json{{"type", "text"}, {"x_mm", 28}, {"y_mm", 5}, {"content", "Код маркировки:"}, {"size_pt", 8}, {"bold", true}});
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

// Encodes a one-byte sample, which shows that the library really produces an image and not merely
// that an encoder can be created.
bool probe_dmtx() {
    DmtxEncode* enc = dmtxEncodeCreate();
    if (!enc) return false;
    unsigned char data[] = {'0'};
    const bool ok = dmtxEncodeDataMatrix(enc, 1, data) == DmtxPass && enc->image != nullptr;
    dmtxEncodeDestroy(&enc);
    return ok;
}

}  // namespace

// ---- templates ---------------------------------------------------------------------------

const Json& DEFAULT_TEMPLATE() {
    // Built on the first call, so the deployment settings are read then and not during static
    // initialisation. Later changes to them do not reach the template.
    static const Json t = make_default_template();
    return t;
}

const fs::path& TEMPLATES_DIR() {
    static const fs::path dir = common::executable_dir() / "templates";
    return dir;
}

std::vector<TemplateEntry> list_templates(const fs::path& dir) {
    // The default comes first, with an empty path that load_template maps back to it.
    std::vector<TemplateEntry> entries{{DEFAULT_TEMPLATE()["name"].get<std::string>(), ""}};
    std::error_code ec;
    if (!fs::is_directory(dir, ec)) return entries;
    std::vector<std::pair<std::string, fs::path>> files;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // The length test keeps size() - 5 from wrapping around for short names. The extension is
        // matched in any letter case.
        if (name.size() < 5 || lower_ascii(name.substr(name.size() - 5)) != ".json") continue;
        std::error_code type_ec;
        if (it->is_directory(type_ec)) continue;
        files.emplace_back(common::lower_case(common::decode_utf8_lossy(name)), it->path());
    }
    // Sorting goes by the lower-cased name, with the path settling ties, because directory
    // iteration has no defined order.
    std::sort(files.begin(), files.end());
    for (const auto& [key, path] : files) {
        const std::string file_name = path.filename().string();
        try {
            const Json t = common::read_json_file(path);
            if (!t.is_object()) throw std::runtime_error("верхний уровень — не объект JSON");
            const auto n = t.find("name");
            // A missing or falsy name is replaced by the file name without its extension; a name
            // that is not a string is shown as JSON text.
            const std::string name =
                n != t.end() && common::json_truth(*n) ? json_text(*n) : path.stem().string();
            entries.push_back({name, path.string()});
        } catch (const std::exception& e) {
            // One broken file is logged and left out, and the rest of the list is still built.
            log_line("[PRINT] Шаблон " + file_name + " битый: " + e.what());
        }
    }
    return entries;
}

// A read failure is logged and answered with the default, so it does not reach the caller. Whether
// the loaded value is an object is left for render_label to check.
Json load_template(const std::string& path) {
    if (path.empty()) return DEFAULT_TEMPLATE();
    try {
        return common::read_json_file(fs::path(path));
    } catch (const std::exception& e) {
        log_line("[PRINT] Не загрузить шаблон " + path + ": " + e.what() + ", использую дефолтный");
        return DEFAULT_TEMPLATE();
    }
}

// ---- rendering ----------------------------------------------------------------------------

bool is_dmtx_encode_available() {
    // The probe runs once and its result holds for the life of the process.
    static const bool available = probe_dmtx();
    return available;
}

int _mm_to_px(double mm, double dpi) {
    // 58 mm at 203 dpi is 463.54 and becomes 464 pixels; 40 mm is 319.69 and becomes 320.
    const double px = std::nearbyint(mm * dpi / 25.4);
    if (!(std::fabs(px) <= MAX_PX))
        throw TemplateError("размер " + json_text(Json(mm)) + " мм при " + json_text(Json(dpi)) +
                            " dpi вне допустимых пределов");
    // The floor of 1 keeps sizes drawable. It applies to positions as well, so zero and negative
    // offsets both become 1.
    return std::max(1, static_cast<int>(px));
}

// Makes a code readable as text: each unprintable character becomes one space, and spaces at both
// ends are then removed. Control character 0x1D in front of "AB" and between "AB" and "CD" gives
// "AB CD".
std::string _short_code(const std::string& code) {
    std::u32string out;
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
        out.push_back(printable ? c : U' ');
    }
    const auto b = out.find_first_not_of(U' ');
    // Nothing printable is left, so the result is empty and draw_text draws nothing.
    if (b == std::u32string::npos) return {};
    const auto e = out.find_last_not_of(U' ');
    return to_utf8(out.substr(b, e - b + 1));
}

std::string _resolve_text(const Json& element, const std::string& code) {
    // content wins over source whenever it is present, even if it is empty.
    if (const auto it = element.find("content"); it != element.end()) return json_text(*it);
    const auto src = element.find("source");
    if (src == element.end() || !src->is_string()) return {};
    if (*src == "code") return code;
    if (*src == "code_short") return _short_code(code);
    // An unknown source gives empty text, not an error.
    return {};
}

LabelFont _try_load_font(double size_pt, double dpi, bool bold) {
    const double px = std::nearbyint(size_pt * dpi / 72.0);
    // Tiny sizes are raised to 8 pixels: 2 points at 203 dpi would round to 6.
    const int pixel_size = static_cast<int>(std::clamp(px, 8.0, static_cast<double>(MAX_FONT_PX)));
    const std::vector<std::string> names =
        bold ? std::vector<std::string>{"arialbd.ttf", "arial.ttf"} : std::vector<std::string>{"arial.ttf", "calibri.ttf"};

    std::vector<std::string> wanted;
    for (const std::string& n : names) {
        // The names are lower-cased because find_system_fonts compares and stores file names that
        // way.
        wanted.push_back(lower_ascii(n));
        for (const std::string& s : stand_ins(n)) wanted.push_back(lower_ascii(s));
    }
    std::optional<std::map<std::string, fs::path>> system;  // searched only when needed

    const char* windir = std::getenv("WINDIR");
    for (const std::string& n : names) {
        // The bare name is a relative path, so a font in the current working directory is taken
        // first.
        std::vector<fs::path> candidates{fs::path(n)};
        if (windir && *windir) candidates.push_back(fs::path(windir) / "Fonts" / n);
        for (const fs::path& c : candidates) {
            QRawFont raw = load_font_file(c, pixel_size);
            if (raw.isValid()) return LabelFont{raw, pixel_size, false, c.string()};
        }
        // The recursive search is slow, so it runs at most once per call and looks for all the
        // wanted names together.
        if (!system) system = find_system_fonts(wanted);
        std::vector<std::string> system_names{n};
        for (const std::string& s : stand_ins(n)) system_names.push_back(s);
        for (const std::string& s : system_names) {
            const auto it = system->find(lower_ascii(s));
            if (it == system->end()) continue;
            QRawFont raw = load_font_file(it->second, pixel_size);
            if (raw.isValid()) return LabelFont{raw, pixel_size, false, it->second.string()};
        }
    }
    return builtin_font(pixel_size);
}

TextExtent measure_text(const LabelFont& font, const std::string& text) {
    Typesetter ts(font);
    // The width includes ink left of the origin: left -1 and right 20 give a width of 21 and a
    // right edge of 20.
    const Extent e = ts.extent(to_u32(text));
    return {e.right - e.left, e.right};
}

std::vector<std::string> _wrap_text(const std::string& text, const LabelFont& font, double max_width) {
    Typesetter ts(font);
    std::vector<std::string> out;
    for (const std::u32string& line : wrap(to_u32(text), ts, max_width)) out.push_back(to_utf8(line));
    return out;
}

std::optional<QImage> render_datamatrix(const std::string& code) {
    const auto fail = [](const std::string& error) -> std::optional<QImage> {
        log_line("[PRINT] Не удалось закодировать DataMatrix: " + error);
        return std::nullopt;
    };
    if (!is_dmtx_encode_available()) return fail("кодировщик libdmtx недоступен");
    // dmtxEncodeDestroy takes the address of a pointer, so the deleter passes that of its own
    // copy. The encoder is then released on every return path.
    std::unique_ptr<DmtxEncode, void (*)(DmtxEncode*)> enc(dmtxEncodeCreate(), [](DmtxEncode* e) {
        dmtxEncodeDestroy(&e);
    });
    if (!enc) return fail("libdmtx не создал кодировщик");
    std::vector<unsigned char> bytes(code.begin(), code.end());
    bytes.reserve(1);  // a valid pointer also for an empty code
    if (dmtxEncodeDataMatrix(enc.get(), static_cast<int>(bytes.size()), bytes.data()) != DmtxPass || !enc->image)
        return fail("libdmtx не смог закодировать " + std::to_string(bytes.size()) +
                    " байт (данные не помещаются ни в один символ или недопустимы)");
    DmtxImage* img = enc->image;
    const int w = dmtxImageGetProp(img, DmtxPropWidth);
    const int h = dmtxImageGetProp(img, DmtxPropHeight);
    const int bpp = dmtxImageGetProp(img, DmtxPropBytesPerPixel);
    const int row = dmtxImageGetProp(img, DmtxPropRowSizeBytes);
    // The pixel data is read below as three bytes per pixel, so any other layout is refused.
    if (w <= 0 || h <= 0 || bpp != 3 || !img->pxl) return fail("неожиданный формат изображения libdmtx");
    // The QImage only wraps the encoder's buffer, which is freed when enc goes out of scope;
    // copy() gives the result its own pixels. The row size is passed because rows may be longer
    // than 3 * w.
    return QImage(img->pxl, w, h, row, QImage::Format_RGB888).copy();
}

double label_dpi(const QImage& label) {
    bool ok = false;
    const double dpi = label.text(DPI_KEY).toDouble(&ok);
    // A missing or unparsable entry, or a value that is not positive, gives the default.
    return ok && dpi > 0 ? dpi : DEFAULT_DPI;
}

QImage render_label(const std::string& code, const Json& label_template) {
    // A plain QCoreApplication is not enough, since fonts need the GUI platform. The cast also
    // gives null when no application exists.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("для отрисовки этикетки нужен запущенный QGuiApplication");
    // A falsy template selects the default as a whole; below, page and elements are each replaced
    // separately when absent.
    const Json& t = common::json_truth(label_template) ? label_template : DEFAULT_TEMPLATE();
    if (!t.is_object()) throw TemplateError("Шаблон должен быть объектом JSON, а не " + json_text(t));
    const Json& defaults = DEFAULT_TEMPLATE();

    const auto page_it = t.find("page");
    const Json& page = page_it != t.end() ? *page_it : defaults["page"];
    if (!page.is_object()) throw TemplateError("Шаблон: «page» должно быть объектом, а не " + json_text(page));
    const double dpi = number_member(page, "dpi", DEFAULT_DPI, 0);
    // Size limits are enforced before the canvas is allocated. At the maximum of 10000 by 10000
    // pixels it takes 400 MB at four bytes each.
    const int width = checked_side(px_member(page, "width_mm", 58, dpi, 0), "ширина этикетки", 0);
    const int height = checked_side(px_member(page, "height_mm", 40, dpi, 0), "высота этикетки", 0);

    const auto elements_it = t.find("elements");
    const Json& elements = elements_it != t.end() ? *elements_it : defaults["elements"];
    if (!elements.is_array())
        throw TemplateError("Шаблон: «elements» должно быть массивом, а не " + json_text(elements));

    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        // The inner scope ends the painter before the canvas is converted, so that all drawing is
        // finished by then.
        QPainter painter(&canvas);
        int index = 0;
        for (const Json& el : elements) {
            ++index;
            if (!el.is_object())
                throw TemplateError(where_of(index) + ": элемент должен быть объектом, а не " + json_text(el));
            // The position is read before the type, so a bad coordinate throws even in an element
            // whose type is then ignored.
            const int x = px_member(el, "x_mm", 0, dpi, index);
            const int y = px_member(el, "y_mm", 0, dpi, index);
            const auto type = el.find("type");
            if (type == el.end() || !type->is_string()) continue;
            if (*type == "datamatrix") {
                draw_datamatrix(painter, el, code, x, y, dpi, index);
            } else if (*type == "text") {
                draw_text(painter, el, code, x, y, dpi, height, index);
            }
        }
    }
    QImage label = canvas.convertToFormat(QImage::Format_RGB888);
    label.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    label.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    // Dots per metre are whole numbers and lose precision: 203 dpi is stored as 7992, which reads
    // back as about 202.997. Seventeen significant digits restore the exact double.
    label.setText(DPI_KEY, QString::number(dpi, 'g', 17));
    return label;
}

}  // namespace orvalis::devices

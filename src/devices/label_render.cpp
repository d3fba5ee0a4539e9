#include "devices/label_render.hpp"

#include <QColor>
#include <QGuiApplication>
#include <QPainter>

#include <dmtx.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "devices/label_fonts.hpp"
#include "common/utf8.hpp"
#include "devices/label_text.hpp"

namespace orvalis::devices {
using common::Json;

namespace {

constexpr double DEFAULT_DPI = 203;
// No label printer comes near these; a template asking for more is a mistake
// that would otherwise cost gigabytes.
constexpr int MAX_LABEL_SIDE_PX = 10000;
// A 150 × 100 mm label at 600 dpi has 8.4 million pixels; a label of more
// than this would cost gigabytes to draw and to send.
constexpr long long MAX_LABEL_PIXELS = 25'000'000;
constexpr int MARKER_FONT_PX = 11;
constexpr unsigned char GS1_SEPARATOR = 0x1D;  // the group separator, written as FNC1
constexpr const char* DPI_KEY = "dpi";

// Printers print at 100 to 600 dpi; anything outside this is a mistake
// that would draw a label of a pixel or of gigabytes.
constexpr int MIN_DPI = 50, MAX_DPI = 2400;

// The side of a label or a symbol in pixels: more than nothing (0 or
// -58 mm would silently become one pixel) and not over the largest side.
int side_px(const Json& obj, const char* name, double fallback, double dpi, const char* what, int element) {
    if (!(template_number(obj, name, fallback, element) > 0))  // only a value given can be so
        throw TemplateError(template_place(element) + ": «" + name + "» должно быть больше нуля, а не " +
                            template_value_text(obj.at(name)));
    const int px = template_px(obj, name, fallback, dpi, element);
    if (px > MAX_LABEL_SIDE_PX)
        throw TemplateError(template_place(element) + ": " + what + " " + std::to_string(px) +
                            " пикселей — слишком велико (не больше " + std::to_string(MAX_LABEL_SIDE_PX) + ")");
    return px;
}

// ---- elements ------------------------------------------------------------------------

// `image` scaled by nearest neighbour (each pixel takes the source pixel
// under its centre) to the rectangle `target`, written straight into
// `canvas` (RGB32): only the part on the canvas costs anything, and a row is
// worked out once and copied to the rows below it that show the same source
// row.
void blit_scaled(QImage& canvas, const QImage& image, const QRect& target) {
    const QRect part = target.intersected(canvas.rect());
    if (part.isEmpty()) return;
    const QImage src = image.convertToFormat(QImage::Format_RGB32);
    const long long w = target.width(), h = target.height();
    std::vector<int> columns(static_cast<std::size_t>(part.width()));
    for (int i = 0; i < part.width(); ++i)
        columns[static_cast<std::size_t>(i)] =
            static_cast<int>((2LL * (part.x() - target.x() + i) + 1) * src.width() / (2 * w));
    const std::size_t row_bytes = static_cast<std::size_t>(part.width()) * sizeof(QRgb);
    int previous = -1;
    for (int y = part.top(); y <= part.bottom(); ++y) {
        const int sy = static_cast<int>((2LL * (y - target.y()) + 1) * src.height() / (2 * h));
        auto* to = reinterpret_cast<QRgb*>(canvas.scanLine(y)) + part.x();
        if (sy == previous) {
            std::memcpy(to, reinterpret_cast<const QRgb*>(canvas.constScanLine(y - 1)) + part.x(), row_bytes);
            continue;
        }
        previous = sy;
        const auto* from = reinterpret_cast<const QRgb*>(src.constScanLine(sy));
        for (int i = 0; i < part.width(); ++i) to[i] = from[columns[static_cast<std::size_t>(i)]];
    }
}

void draw_placeholder(QPainter& painter, int x, int y, int side) {
    // A black outline 2 pixels wide from (x, y) to (x + side, y + side), inclusive.
    const int extent = side + 1;
    painter.fillRect(x, y, extent, 2, Qt::black);
    painter.fillRect(x, y + extent - 2, extent, 2, Qt::black);
    painter.fillRect(x, y, 2, extent, Qt::black);
    painter.fillRect(x + extent - 2, y, 2, extent, Qt::black);
    LabelFont marker = builtin_label_font(MARKER_FONT_PX);
    if (!marker.raw.isValid()) return;
    Typesetter ts(marker);
    painter.setPen(QColor(255, 0, 0));
    ts.draw(painter, U"нет DataMatrix", x + 4, y + 4);
}

void draw_datamatrix(QPainter& painter, QImage& canvas, const Json& el, const std::string& code, int x, int y,
                     double dpi, int index) {
    const int w = side_px(el, "width_mm", 20, dpi, "ширина символа", index);
    const int h = side_px(el, "height_mm", 20, dpi, "высота символа", index);
    // "gs1": false keeps the plain encoding for a template that asks for it.
    const auto gs1 = el.find("gs1");
    const bool plain = gs1 != el.end() && !common::json_truth(*gs1);
    if (const std::optional<QImage> symbol = render_datamatrix(code, plain ? SymbolEncoding::Plain : SymbolEncoding::Auto)) {
        // Written into the canvas itself, the painter set aside meanwhile.
        painter.end();
        blit_scaled(canvas, *symbol, QRect(x, y, w, h));
        painter.begin(&canvas);
    } else if (is_dmtx_encode_available()) {
        // A label without its symbol is worth nothing: it is refused.
        throw std::invalid_argument("код не помещается в DataMatrix (" + std::to_string(code.size()) +
                                    " байт) — этикетка не создана");
    } else {
        draw_placeholder(painter, x, y, w);
    }
}

void draw_text(QPainter& painter, const Json& el, const std::string& code, int x, int y, double dpi, int page_height,
               int index) {
    std::string text = _resolve_text(el, code);
    if (text.empty()) return;
    // No label shows more; the rest would only be set in type off the page.
    if (text.size() > MAX_TEMPLATE_TEXT) text = common::first_code_points(text, MAX_TEMPLATE_TEXT);
    const double size = std::trunc(template_number(el, "size_pt", 8, index));
    const double font_px = std::nearbyint(size * dpi / 72.0);
    if (!(font_px <= MAX_FONT_PX))
        throw TemplateError(template_place(index) + ": шрифт " + template_value_text(Json(size)) + " пт при " + template_value_text(Json(dpi)) +
                            " dpi слишком велик (не больше " + std::to_string(MAX_FONT_PX) + " пикселей)");
    const bool bold = template_flag(el, "bold");
    const QColor color = template_colour(el, index);
    const bool wrapping = template_flag(el, "wrap") && template_flag(el, "max_width_mm");
    const double max_width = wrapping ? template_px(el, "max_width_mm", 0, dpi, index) : 0;

    const LabelFont font = _try_load_font(size, dpi, bold);
    if (!font.raw.isValid()) return;
    // The line step follows the regular face's pixel size for this point size.
    const int step = static_cast<int>(std::trunc(std::max(8.0, font_px) * 1.15));
    Typesetter ts(font);
    const std::u32string u = to_u32(text);
    const std::vector<std::u32string> lines = wrapping ? wrap_lines(u, ts, max_width) : split_line_breaks(u);
    painter.setPen(color);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const double line_y = y + static_cast<double>(i) * step;
        if (line_y >= page_height) break;  // cut off at the page edge
        ts.draw(painter, lines[i], x, line_y);
    }
}

bool probe_dmtx() {
    DmtxEncode* enc = dmtxEncodeCreate();
    if (!enc) return false;
    unsigned char data[] = {'0'};
    const bool ok = dmtxEncodeDataMatrix(enc, 1, data) == DmtxPass && enc->image != nullptr;
    dmtxEncodeDestroy(&enc);
    return ok;
}

}  // namespace

bool is_dmtx_encode_available() {
    static const bool available = probe_dmtx();
    return available;
}

bool is_gs1_element_string(const std::string& code) {
    if (code.size() < 16 || code.compare(0, 2, "01") != 0) return false;
    return std::all_of(code.begin() + 2, code.begin() + 16, [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<QImage> render_datamatrix(const std::string& code, SymbolEncoding encoding) {
    const auto fail = [](const std::string& error) -> std::optional<QImage> {
        common::diag(common::Tag::Print, "Не удалось закодировать DataMatrix: " + error);
        return std::nullopt;
    };
    if (!is_dmtx_encode_available()) return fail("кодировщик libdmtx недоступен");
    std::unique_ptr<DmtxEncode, void (*)(DmtxEncode*)> enc(dmtxEncodeCreate(), [](DmtxEncode* e) {
        dmtxEncodeDestroy(&e);
    });
    if (!enc) return fail("libdmtx не создал кодировщик");
    std::vector<unsigned char> bytes;
    bytes.reserve(code.size() + 1);  // a valid pointer also for an empty code
    if (encoding == SymbolEncoding::Auto && is_gs1_element_string(code)) {
        // libdmtx writes the chosen byte as FNC1: one in front, then each separator.
        dmtxEncodeSetProp(enc.get(), DmtxPropFnc1, GS1_SEPARATOR);
        bytes.push_back(GS1_SEPARATOR);
    }
    bytes.insert(bytes.end(), code.begin(), code.end());
    if (dmtxEncodeDataMatrix(enc.get(), static_cast<int>(bytes.size()), bytes.data()) != DmtxPass || !enc->image)
        return fail("libdmtx не смог закодировать " + std::to_string(bytes.size()) +
                    " байт (данные не помещаются ни в один символ или недопустимы)");
    DmtxImage* img = enc->image;
    const int w = dmtxImageGetProp(img, DmtxPropWidth);
    const int h = dmtxImageGetProp(img, DmtxPropHeight);
    const int bpp = dmtxImageGetProp(img, DmtxPropBytesPerPixel);
    const int row = dmtxImageGetProp(img, DmtxPropRowSizeBytes);
    if (w <= 0 || h <= 0 || bpp != 3 || !img->pxl) return fail("неожиданный формат изображения libdmtx");
    return QImage(img->pxl, w, h, row, QImage::Format_RGB888).copy();
}

double label_dpi(const QImage& label) {
    bool ok = false;
    const double dpi = label.text(DPI_KEY).toDouble(&ok);
    return ok && dpi > 0 ? dpi : DEFAULT_DPI;
}

QImage render_label(const std::string& code, const Json& label_template) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("для отрисовки этикетки нужен запущенный QGuiApplication");
    if (code.empty()) throw std::invalid_argument("пустой код — этикетка не создана");
    const Json& t = common::json_truth(label_template) ? label_template : DEFAULT_TEMPLATE();
    if (!t.is_object()) throw TemplateError("Шаблон должен быть объектом JSON, а не " + template_value_text(t));
    const Json& defaults = DEFAULT_TEMPLATE();

    const auto page_it = t.find("page");
    const Json& page = page_it != t.end() ? *page_it : defaults["page"];
    if (!page.is_object()) throw TemplateError("Шаблон: «page» должно быть объектом, а не " + template_value_text(page));
    const double dpi = template_number(page, "dpi", DEFAULT_DPI, 0);
    if (!(dpi >= MIN_DPI && dpi <= MAX_DPI))  // only a value given can be so
        throw TemplateError("Шаблон: «dpi» должно быть от " + std::to_string(MIN_DPI) + " до " +
                            std::to_string(MAX_DPI) + ", а не " + template_value_text(page.at("dpi")));
    const int width = side_px(page, "width_mm", 58, dpi, "ширина этикетки", 0);
    const int height = side_px(page, "height_mm", 40, dpi, "высота этикетки", 0);
    if (static_cast<long long>(width) * height > MAX_LABEL_PIXELS)
        throw TemplateError("Шаблон: этикетка " + std::to_string(width) + "×" + std::to_string(height) +
                            " пикселей — слишком велика (не больше " + std::to_string(MAX_LABEL_PIXELS / 1'000'000) +
                            " млн пикселей)");

    const auto elements_it = t.find("elements");
    const Json& elements = elements_it != t.end() ? *elements_it : defaults["elements"];
    if (!elements.is_array())
        throw TemplateError("Шаблон: «elements» должно быть массивом, а не " + template_value_text(elements));

    if (elements.size() > MAX_TEMPLATE_ELEMENTS)
        throw TemplateError("Шаблон: слишком много элементов (" + std::to_string(elements.size()) + ", не больше " +
                            std::to_string(MAX_TEMPLATE_ELEMENTS) + ")");

    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    {
        QPainter painter(&canvas);
        int index = 0;
        for (const Json& el : elements) {
            ++index;
            if (!el.is_object())
                throw TemplateError(template_place(index) + ": элемент должен быть объектом, а не " + template_value_text(el));
            const int x = template_px(el, "x_mm", 0, dpi, index);
            const int y = template_px(el, "y_mm", 0, dpi, index);
            const auto type = el.find("type");
            if (type == el.end() || !type->is_string()) continue;
            if (*type == "datamatrix") {
                draw_datamatrix(painter, canvas, el, code, x, y, dpi, index);
            } else if (*type == "text") {
                draw_text(painter, el, code, x, y, dpi, height, index);
            }
        }
    }
    QImage label = canvas.convertToFormat(QImage::Format_RGB888);
    label.setDotsPerMeterX(static_cast<int>(std::lround(dpi / 0.0254)));
    label.setDotsPerMeterY(static_cast<int>(std::lround(dpi / 0.0254)));
    label.setText(DPI_KEY, QString::number(dpi, 'g', 17));
    return label;
}

}  // namespace orvalis::devices

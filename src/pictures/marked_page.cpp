#include "pictures/marked_page.hpp"

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QPainterPath>
#include <QRawFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "common/files.hpp"
#include "recognition/pdf_document.hpp"

namespace orvalis::recognition {
namespace fs = std::filesystem;

namespace {

const QColor READ_COLOUR(0x2E, 0x7D, 0x32);
const QColor UNREAD_COLOUR(0xD3, 0x2F, 0x2F);
// Frames stand this far outside a symbol, so that they never hide its
// modules, and are this thick (points of the page).
constexpr double FRAME_GAP_PT = 1.5;
constexpr double FRAME_WIDTH_PT = 1.5;
constexpr double TAG_FONT_PT = 8;
constexpr const char* TAG_FONT_FILE = ":/orvalis/fonts/DejaVuSans.ttf";

// The built-in face, read as a raw font: no font database, so the numbers
// look the same on every machine, headless ones included, and the page can be
// drawn on any thread. Invalid when the face cannot be read.
QRawFont tag_font(double pixel_size) {
    QFile file(TAG_FONT_FILE);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QRawFont(file.readAll(), pixel_size);
}

// `text` as glyph outlines with its origin on the baseline at the left; its
// advance goes to `width`.
QPainterPath text_outline(const QRawFont& font, const QString& text, double& width) {
    QPainterPath path;
    width = 0;
    for (const quint32 glyph : font.glyphIndexesForString(text)) {
        path.addPath(font.pathForGlyph(glyph).translated(width, 0));
        const auto advance = font.advancesForGlyphIndexes(QList<quint32>{glyph});
        width += advance.isEmpty() ? 0 : advance.first().x();
    }
    return path;
}

QRectF frame_rect(const MarkBox& b, double zoom) {
    const double gap = FRAME_GAP_PT + FRAME_WIDTH_PT / 2;
    return QRectF((b.x - gap) * zoom, (b.y - gap) * zoom, (b.width + 2 * gap) * zoom, (b.height + 2 * gap) * zoom);
}

}  // namespace

QImage render_marked_page(const std::string& pdf_path, const PageMarks& marks, double zoom) {
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        throw std::runtime_error("для снимка страницы нужен запущенный QGuiApplication");
    const PdfDocument doc(pdf_path);
    if (marks.page < 1 || marks.page > doc.page_count())
        throw PdfError("в PDF нет страницы " + std::to_string(marks.page));
    const PdfPage page = doc.load_page(marks.page - 1);
    const Image rgb = render_page(page, zoom);
    // A page too large for the zoom asked for is drawn smaller: the marks follow.
    const double drawn = page.drawn_zoom() > 0 ? page.drawn_zoom() : zoom;

    QImage image(rgb.width, rgb.height, QImage::Format_RGB888);
    for (int y = 0; y < rgb.height; ++y)
        std::memcpy(image.scanLine(y), rgb.row(y), static_cast<std::size_t>(rgb.width) * 3);

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    const double pen_width = std::max(1.0, FRAME_WIDTH_PT * drawn);
    QPen pen(READ_COLOUR, pen_width);
    pen.setJoinStyle(Qt::MiterJoin);
    painter.setPen(pen);
    for (const auto& b : marks.read) painter.drawRect(frame_rect(b, drawn));

    pen.setColor(UNREAD_COLOUR);
    const QRawFont font = tag_font(std::max(8, static_cast<int>(TAG_FONT_PT * drawn + 0.5)));
    const double text_h = font.isValid() ? font.ascent() + font.descent() : 0;
    for (std::size_t i = 0; i < marks.unread.size(); ++i) {
        const QRectF frame = frame_rect(marks.unread[i], drawn);
        painter.setPen(pen);
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(frame);
        // The number in a red tag on the frame's top left corner, above it
        // where there is room, inside it at the page's top edge.
        double text_w = 0;
        const QPainterPath number =
            font.isValid() ? text_outline(font, QString::number(i + 1), text_w) : QPainterPath();
        const double pad = 0.4 * text_h;
        const double tag_w = text_w + 2 * pad, tag_h = text_h + pad;
        const double left = frame.left() - pen_width / 2;
        double top = frame.top() - pen_width / 2 - tag_h + 1;  // touching the frame
        if (top < 0) top = frame.top() + pen_width / 2;
        const QRectF tag(left, top, tag_w, tag_h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(UNREAD_COLOUR);
        painter.drawRect(tag);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::white);
        painter.drawPath(number.translated(left + pad, top + pad / 2 + font.ascent()));
        painter.setRenderHint(QPainter::Antialiasing, false);
    }
    painter.end();
    return image;
}

std::vector<fs::path> save_marked_pages(const std::string& pdf_path, const std::vector<PageMarks>& pages,
                                        const fs::path& folder) {
    std::vector<fs::path> written;
    if (pages.empty()) return written;
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec || !fs::is_directory(folder))
        throw std::runtime_error("не удалось создать папку для снимков страниц " + folder.string() +
                                 (ec ? ": " + ec.message() : std::string(": это не папка")));
    std::vector<PageMarks> ordered = pages;
    std::stable_sort(ordered.begin(), ordered.end(), [](const PageMarks& a, const PageMarks& b) { return a.page < b.page; });
    const std::string stem = fs::path(pdf_path).stem().string();
    for (const auto& marks : ordered) {
        const QImage image = render_marked_page(pdf_path, marks);
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!image.save(&buffer, "PNG"))
            throw std::runtime_error("не удалось сжать снимок страницы " + std::to_string(marks.page) + " в PNG");
        written.push_back(common::write_new_output(folder, stem, "_p" + std::to_string(marks.page) + ".png",
                                                   std::string_view(png.constData(), static_cast<std::size_t>(png.size()))));
    }
    return written;
}

}  // namespace orvalis::recognition

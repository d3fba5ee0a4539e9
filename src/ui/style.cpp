#include "ui/style.hpp"

#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QUrl>
#include <QVBoxLayout>
#include <iterator>

namespace orvalis::ui {

// The length is passed along because a string_view need not end in a null character.
QColor color(std::string_view hex) { return QColor(QString::fromUtf8(hex.data(), static_cast<int>(hex.size()))); }
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QString shown_code(const std::string& code) {
    QString text = QString::fromStdString(code);
    text.replace(QChar(0x1D), QChar(0x241D));
    return text;
}

std::filesystem::path to_path(const QString& text) { return std::filesystem::path(QFile::encodeName(text).toStdString()); }

QString css(const char* palette_colour) { return color(palette_colour).name(QColor::HexRgb).toUpper(); }

// The alpha goes into the text as a whole number on Qt's 0–255 scale: "#0F3D5C" with alpha 20
// gives "rgba(15, 61, 92, 20)".
QString rgba(const char* palette_colour, int alpha) {
    const QColor c = color(palette_colour);
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

// The caller's style follows the transparent background, so a background of its own overrides it.
// It must be bare declarations without a selector, since both are joined into one sheet.
QLabel* styled_label(const QString& text, const QString& style, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    l->setStyleSheet("background: transparent; " + style);
    return l;
}

// A text without a scheme, such as "example.com/a", is parsed as a path and yields an empty host.
QString host_of(const std::string& url) { return QUrl(qstr(url)).host().toLower(); }

QFont icon_font(int pixel_size) {
    QFont f("Material Icons");
    f.setPixelSize(pixel_size);
    return f;
}

QFont code_font(int pixel_size) {
    QFont f;
    f.setFamilies(QStringList(std::begin(CODE_FONT_FAMILIES), std::end(CODE_FONT_FAMILIES)));
    // Steers Qt to another fixed-width face when none of the named families is installed.
    f.setStyleHint(QFont::Monospace);
    f.setPixelSize(pixel_size);
    return f;
}

QLabel* icon_label(const QString& ligature, const QColor& colour, int pixel_size, QWidget* parent) {
    auto* l = new QLabel(ligature, parent);
    l->setFont(icon_font(pixel_size));
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour.name()));
    return l;
}

QPushButton* text_button(const QString& text, const QColor& colour, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; padding: 2px 6px; }"
                             "QPushButton:hover { text-decoration: underline; }")
                         .arg(colour.name()));
    return b;
}

QPushButton* round_icon_button(const QString& ligature, const QString& tooltip, const char* name, int size,
                               int icon_pixels, const char* palette_colour, int hover_alpha, QWidget* parent) {
    auto* b = new QPushButton(ligature, parent);
    b->setObjectName(name);
    b->setToolTip(tooltip);
    b->setAccessibleName(tooltip);
    b->setCursor(Qt::PointingHandCursor);
    b->setFixedSize(size, size);
    b->setFont(icon_font(icon_pixels));
    // Half the size as radius makes the square a circle: 34 gives 17. The press tint is twice the
    // hover tint, 24 becoming 48, so hover_alpha should stay at or below 127 to keep within 255.
    b->setStyleSheet(QString("QPushButton { color: %1; background: transparent; border: none; border-radius: %2px;"
                             " font-family: 'Material Icons'; font-size: %3px; }"
                             "QPushButton:hover { background: %4; }"
                             "QPushButton:pressed { background: %5; }")
                         .arg(css(palette_colour))
                         .arg(size / 2)
                         .arg(icon_pixels)
                         .arg(rgba(palette_colour, hover_alpha), rgba(palette_colour, 2 * hover_alpha)));
    return b;
}

void clear_layout(QVBoxLayout* layout) {
    // takeAt hands over the layout item but not its widget, so the two are disposed of separately.
    // Spacers have no widget and are simply deleted.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            // Once detached, the widget is no longer found among the container's children,
            // although it still exists until its deferred deletion.
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

}  // namespace orvalis::ui

#include "ui/style.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

namespace orvalis::ui {

QColor color(std::string_view hex) { return QColor(QString::fromUtf8(hex.data(), static_cast<int>(hex.size()))); }
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

QString css(const char* palette_colour) { return color(palette_colour).name(QColor::HexRgb).toUpper(); }

QString rgba(const char* palette_colour, int alpha) {
    const QColor c = color(palette_colour);
    return QString("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(alpha);
}

QLabel* styled_label(const QString& text, const QString& style, QWidget* parent, const char* name) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    l->setStyleSheet("background: transparent; " + style);
    return l;
}

QString host_of(const std::string& url) { return QUrl(qstr(url)).host().toLower(); }

QFont icon_font(int pixel_size) {
    QFont f("Material Icons");
    f.setPixelSize(pixel_size);
    return f;
}

QLabel* icon_label(const QString& ligature, const QColor& colour, int pixel_size, QWidget* parent) {
    auto* l = new QLabel(ligature, parent);
    l->setFont(icon_font(pixel_size));
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour.name()));
    return l;
}

IconButton* filled_button(const QString& text, const QString& icon, const QColor& background, const QColor& text_colour,
                           int radius, int height, QWidget* parent) {
    auto* b = new IconButton(text, icon, text_colour, parent);
    b->setFixedHeight(height);
    b->setStyleSheet(QString("QPushButton { background: %1; border: none; border-radius: %2px; }"
                             "QPushButton:hover { background: %3; }"
                             "QPushButton:disabled { background: %4; }")
                         .arg(background.name())
                         .arg(radius)
                         .arg(background.darker(110).name())
                         .arg(background.lighter(130).name()));
    return b;
}

IconButton* outlined_button(const QString& text, const QString& icon, const QColor& colour, int radius, int height,
                             QWidget* parent) {
    auto* b = new IconButton(text, icon, colour, parent);
    b->setFixedHeight(height);
    b->setStyleSheet(QString("QPushButton { background: transparent; border: 1.5px solid %1; border-radius: %2px; }"
                             "QPushButton:hover { background: %3; }")
                         .arg(colour.name())
                         .arg(radius)
                         .arg(QColor(colour.red(), colour.green(), colour.blue(), 24).name(QColor::HexArgb)));
    return b;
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

}  // namespace orvalis::ui

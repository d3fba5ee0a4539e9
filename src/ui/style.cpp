#include "ui/style.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace orvalis::ui {

QColor color(std::string_view hex) { return QColor(QString::fromUtf8(hex.data(), static_cast<int>(hex.size()))); }
QString qstr(std::string_view text) { return QString::fromUtf8(text.data(), static_cast<int>(text.size())); }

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

namespace {

// A button whose content is an icon label and a text label side by side.
QPushButton* button_with_icon(const QString& text, const QString& icon, const QColor& fg, QWidget* parent) {
    auto* b = new QPushButton(parent);
    b->setAccessibleName(text);
    b->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(b);
    row->setContentsMargins(14, 0, 14, 0);
    row->setSpacing(6);
    row->addStretch();
    if (!icon.isEmpty()) {
        auto* i = icon_label(icon, fg, 18, b);
        i->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(i);
    }
    auto* t = new QLabel(text, b);
    t->setObjectName("text");
    t->setAttribute(Qt::WA_TransparentForMouseEvents);
    t->setStyleSheet(QString("color: %1; background: transparent; font-weight: 600;").arg(fg.name()));
    row->addWidget(t);
    row->addStretch();
    b->setMinimumWidth(t->sizeHint().width() + (icon.isEmpty() ? 28 : 52));
    return b;
}

}  // namespace

QPushButton* filled_button(const QString& text, const QString& icon, const QColor& background, const QColor& text_colour,
                           int radius, int height, QWidget* parent) {
    auto* b = button_with_icon(text, icon, text_colour, parent);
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

QPushButton* outlined_button(const QString& text, const QString& icon, const QColor& colour, int radius, int height,
                             QWidget* parent) {
    auto* b = button_with_icon(text, icon, colour, parent);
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

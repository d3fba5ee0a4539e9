// Small look helpers shared by the window's parts: palette colours, the
// Material icon font, and buttons and labels styled by the palette.
#pragma once

#include <QColor>
#include <QFont>
#include <QString>
#include <string_view>

class QLabel;
class QPushButton;
class QWidget;

namespace orvalis::ui {

// "#0F3D5C" → QColor; the palette constants are such texts.
QColor color(std::string_view hex);
QString qstr(std::string_view text);

// The Material icon font ("Material Icons"), at `pixel_size`.
QFont icon_font(int pixel_size);
// A label showing a Material icon by its ligature name ("picture_as_pdf").
QLabel* icon_label(const QString& ligature, const QColor& colour, int pixel_size, QWidget* parent = nullptr);

// A filled, flat button: optional Material icon, text, colours, corner radius, height.
QPushButton* filled_button(const QString& text, const QString& icon, const QColor& background, const QColor& text_colour,
                           int radius, int height, QWidget* parent = nullptr);
// An outlined button: text and a border 1.5 wide in `colour`.
QPushButton* outlined_button(const QString& text, const QString& icon, const QColor& colour, int radius, int height,
                             QWidget* parent = nullptr);
// A flat text button (a link look) in `colour`.
QPushButton* text_button(const QString& text, const QColor& colour, QWidget* parent = nullptr);

}  // namespace orvalis::ui

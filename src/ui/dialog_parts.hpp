// Pieces the dialogs share: the device dialogs' (scanner, duplicate print)
// title row, labelled drop-down, status box, muted hint and "Закрыть" action,
// and for every dialog the fit to a small screen (fit_to_screen).
#pragma once

#include <QColor>
#include <QSize>
#include <QString>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLabel;
class QScrollArea;
class QWidget;

namespace orvalis::ui {

// Sets the dialog's look (card surface, window-modal, fixed size) and its
// column layout, returned for the body. The body scrolls when the screen is
// too small for it (fit_to_screen); the close action stays below it, in sight.
QBoxLayout* dialog_column(QDialog* dialog, const char* name, const QString& window_title);
// The body column of a dialog made by dialog_column.
QBoxLayout* dialog_body(QDialog* dialog);

// The height a title bar takes above a window, allowed for before it is shown.
inline constexpr int TITLE_BAR_ROOM = 40;
// The room for a window's client area on `widget`'s screen: its free area
// less a title bar.
QSize screen_room(const QWidget* widget);
// Keeps `dialog` on its screen: `scroll`, which holds the dialog's body, is as
// tall as the body but no taller than the screen leaves beside the rest of the
// dialog (margins, title, the close action), and follows the body as it
// changes; with `fit_width` it is also as wide as the body (and its scroll
// bar, when it scrolls). A `wanted_height` above 0 is asked instead of the
// body's own height.
void fit_to_screen(QDialog* dialog, QScrollArea* scroll, bool fit_width, int wanted_height = 0);
// The title row: a Material icon in BRAND_PRIMARY at 20 (none when `icon` is
// empty) and the title in 18-point bold TEXT_PRIMARY.
void add_dialog_title(QBoxLayout* column, const QString& icon, const QString& title, QWidget* parent);
// Text in `size` points of `palette_colour`, wrapped within the content width.
QLabel* dialog_text(const QString& text, int size, const char* palette_colour, QWidget* parent, bool bold = false,
                    const char* name = nullptr);
// A drop-down `width` wide (object name `name`) with its caption above it,
// border BORDER_MEDIUM and BRAND_ACCENT while focused. Returns the field
// (caption and drop-down) and sets `box` to the drop-down.
QWidget* labelled_drop_down(const QString& caption, int width, const char* name, QWidget* parent, QComboBox** box);
// The status box: 12-point text on SURFACE_ELEVATED with corners of 6,
// hidden while its text is empty.
QLabel* status_box(QWidget* parent);
void show_status(QLabel* box, const QString& text, const QColor& colour);
// The text button at the right ("Закрыть" unless told), which closes the dialog,
// added to `column`; for a dialog made by dialog_column, below its body.
void add_close_action(QBoxLayout* column, QDialog* dialog, const char* name, const QString& text = "Закрыть");

}  // namespace orvalis::ui

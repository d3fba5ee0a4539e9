// Pieces the device dialogs (scanner, duplicate print) share: the title row,
// a labelled drop-down, the status box, a muted hint and the "Закрыть" action.
#pragma once

#include <QColor>
#include <QString>

class QBoxLayout;
class QComboBox;
class QDialog;
class QLabel;
class QWidget;

namespace orvalis::ui {

// Sets the dialog's look (card surface, window-modal, fixed size) and its
// column layout, returned for the body.
QBoxLayout* dialog_column(QDialog* dialog, const char* name, const QString& window_title);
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
// The text button at the right ("Закрыть" unless told), which closes the dialog.
void add_close_action(QBoxLayout* column, QDialog* dialog, const char* name, const QString& text = "Закрыть");

}  // namespace orvalis::ui

// A short notice near the bottom of a window (a print, an export, a problem
// of the settings store), gone by itself after a while.
#pragma once

#include <QColor>
#include <QString>

class QWidget;

namespace orvalis::ui {

// Shows `text` on `background` over `window` for `duration_ms`; a message
// wider than the window wraps inside it.
void show_snack_bar(QWidget& window, const QString& text, const QColor& background, int duration_ms);

}  // namespace orvalis::ui

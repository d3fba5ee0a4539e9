// A short notice near the bottom of a window (a print, an export, a problem
// of the settings store), gone by itself after a while.
#pragma once

#include <QColor>
#include <QString>
#include <functional>

class QWidget;

namespace orvalis::ui {

// Shows `text` on `background` over `window` for `duration_ms`; a message
// wider than the window wraps inside it. With an `action` ("Открыть папку"),
// a button of that text beside the message runs `on_action`.
void show_snack_bar(QWidget& window, const QString& text, const QColor& background, int duration_ms,
                    const QString& action = {}, std::function<void()> on_action = {});

}  // namespace orvalis::ui

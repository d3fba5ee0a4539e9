// The fixed parts around the work area: header, status strip and its chips,
// banner, footer, and the tools dialog; plus the resource lookup and the link
// opener they use.
#pragma once

#include <QColor>
#include <QString>
#include <functional>
#include <vector>

#include "ecosystem/ecosystem.hpp"

class QDialog;
class QLabel;
class QWidget;

namespace orvalis::ui {

struct StatusChip {
    QWidget* control = nullptr;
    QLabel* value = nullptr;  // the owner changes its text and colour later
};

// Icon, label in TEXT_SECONDARY, value (semi-bold, in `value_colour`). With a
// click handler the chip is a clickable box with the tooltip (or "Нажмите для
// настройки" when empty); without one it is the bare row, no tooltip.
StatusChip make_clickable_status_chip(const QString& icon, const QString& label, const QString& value,
                                      const QColor& value_colour, std::function<void()> on_click = {},
                                      const QString& tooltip = {}, QWidget* parent = nullptr);

// Changes a chip's value: its text and its colour (the weight stays semi-bold).
void set_chip_value(const StatusChip& chip, const QString& text, const QColor& colour);

QWidget* build_header(std::function<void()> on_tools, std::function<void()> on_support,
                      std::function<void()> on_settings, QWidget* parent = nullptr);
QWidget* build_status_strip(const StatusChip& scanner, const StatusChip& print, const StatusChip& codes,
                            QWidget* parent = nullptr);
QWidget* build_banner_slot(QWidget* parent = nullptr);
QWidget* build_footer(QWidget* parent = nullptr);

// The tools dialog for these tools (window-modal, not yet shown).
QDialog* make_tools_dialog(QWidget* window, const std::vector<ecosystem::Tool>& tools);
// Builds it for ecosystem::tools() and opens it over the window.
void show_tools_dialog(QWidget* window);

// Digits grouped by three from the right with no-break spaces (U+00A0): 1 234 567.
QString format_count(long long n);

// The first existing of <program folder>/rel and ./rel, else `rel` unchanged.
QString resource_path(const QString& rel);

// A click handler that opens `url` in the default browser; a failure prints
// "[UI] Не удалось открыть {url}: {error}".
std::function<void()> open_url(const QString& url);

}  // namespace orvalis::ui

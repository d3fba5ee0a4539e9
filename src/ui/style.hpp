// Small look helpers shared by the window's parts: palette colours, the
// Material icon font, and buttons and labels styled by the palette (the
// icon buttons are in icon_button.hpp).
#pragma once

#include <filesystem>

#include <QColor>
#include <QFont>
#include <QString>
#include <string>
#include <string_view>

class QLabel;
class QVBoxLayout;
class QPushButton;
class QWidget;

namespace orvalis::ui {

// The window's own named colours, beside the palette of ecosystem.hpp: the
// result lines, code rows, snack bars and comparison figures use these.
namespace shade {
inline constexpr const char* SUCCESS = "#34C759";     // success lines, valid codes
inline constexpr const char* FAILURE = "#FF3B30";     // failure and empty-result lines, error codes
inline constexpr const char* CAUTION = "#FF9500";     // duplicates, a request that cannot be carried out
inline constexpr const char* SECONDARY = "#666666";   // secondary lines, progress line, statistics
inline constexpr const char* NEUTRAL = "#333333";     // neutral notes, the hint line
inline constexpr const char* LINK = "#007AFF";        // links, progress bar and spinner, focused field
inline constexpr const char* FAINT = "#999999";       // "nothing found"
inline constexpr const char* DIVIDER = "#EEEEEE";     // lines between rows and figures
inline constexpr const char* ROW_BACKGROUND = "#F9F9F9";
inline constexpr const char* FIELD_BORDER = "#DDDDDD";
inline constexpr const char* SUGGESTION_BACKGROUND = "#F5F5F5";
inline constexpr const char* DUPLICATE_FILTER_TEXT = "#8B6914";
inline constexpr const char* ERROR_FILTER_BACKGROUND = "#FDECEA";  // the «Ошибки» filter chip
inline constexpr const char* WHITE = "#FFFFFF";
inline constexpr const char* BETA_BADGE = "#FFD24A";     // the banner's "ЗАКРЫТАЯ БЕТА" badge
inline constexpr const char* TRACK = "#E5E5EA";          // the progress bar's empty part
inline constexpr const char* DISABLED_ICON = "#C8CDD3";  // the pager's arrow at either end
}  // namespace shade

// "#0F3D5C" → QColor; the palette constants are such texts.
QColor color(std::string_view hex);
QString qstr(std::string_view text);
// A code as a list or a notice shows it: its group separators (0x1D, which
// draw as nothing) as «␝».
QString shown_code(const std::string& code);
// The file-system form of a path given as text (a dialog's answer).
std::filesystem::path to_path(const QString& text);

// A palette colour as a QSS term ("#0F3D5C"), and with an alpha ("rgba(…)").
QString css(const char* palette_colour);
QString rgba(const char* palette_colour, int alpha);
// A label on a transparent ground with this style sheet and object name.
QLabel* styled_label(const QString& text, const QString& style, QWidget* parent, const char* name = nullptr);
// The lower-cased host of a link.
QString host_of(const std::string& url);

// The Material icon font ("Material Icons"), at `pixel_size`.
QFont icon_font(int pixel_size);
// The monospace faces of code texts, first found first: Courier New where
// Windows has it, its metric twin Liberation Mono, then DejaVu Sans Mono
// (Linux; scripts/setup installs both). Named one by one so that no machine's
// own stand-in for "Courier" (a hairline face where ghostscript's fonts are)
// is ever chosen.
inline constexpr const char* CODE_FONT_FAMILIES[] = {"Courier New", "Liberation Mono", "DejaVu Sans Mono"};
// That face at `pixel_size`.
QFont code_font(int pixel_size);
// A label showing a Material icon by its ligature name ("picture_as_pdf").
QLabel* icon_label(const QString& ligature, const QColor& colour, int pixel_size, QWidget* parent = nullptr);

// A flat text button (a link look) in `colour`.
QPushButton* text_button(const QString& text, const QColor& colour, QWidget* parent = nullptr);

// A round, borderless button showing one Material icon in `palette_colour`,
// with a tinted hover and press; its tooltip is also its accessible name.
QPushButton* round_icon_button(const QString& ligature, const QString& tooltip, const char* name, int size,
                               int icon_pixels, const char* palette_colour, int hover_alpha, QWidget* parent);

// Removes every widget from `layout` at once from view; they are deleted on
// the next pass of the event loop, so a handler of one of them may still be running.
void clear_layout(QVBoxLayout* layout);

}  // namespace orvalis::ui

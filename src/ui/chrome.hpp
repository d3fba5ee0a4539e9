// The fixed parts around the work area that need no state of their own: the
// status strip that holds the chips, the banner, the footer; plus the
// resource lookup and the link opener they use. The header, the chips and the
// tools dialog are classes of their own (header.hpp, status_chip.hpp,
// tools_dialog.hpp).
#pragma once

#include <QString>

#include "common/russian.hpp"
#include "ecosystem/ecosystem.hpp"

class QWidget;

namespace orvalis::ui {

class Desktop;
class StatusChip;

// The strip under the header holding the three chips, left to right.
QWidget* build_status_strip(StatusChip* scanner, StatusChip* print, StatusChip* codes, QWidget* parent = nullptr);
// The banner; its "banner_toggle" folds it to one line, which is kept in the
// store under BANNER_FOLDED_KEY.
inline constexpr const char* BANNER_FOLDED_KEY = "BannerFolded";
QWidget* build_banner_slot(Desktop& desktop, QWidget* parent = nullptr);
QWidget* build_footer(Desktop& desktop, QWidget* parent = nullptr);

// Digits grouped by three from the right with narrow no-break spaces
// (U+202F): 1 234 567.
QString format_count(long long n);

// "1 234 кода": the number as format_count, the word in the form it asks.
QString count_text(long long n, const common::Forms& forms);

// The first existing of :/orvalis/rel (built into the program), <program
// folder>/rel and ./rel, else `rel` unchanged.
QString resource_path(const QString& rel);

// Opens `url` in the default browser; a failure writes
// "[UI] Не удалось открыть {url}: {error}".
void open_url(Desktop& desktop, const QString& url);

}  // namespace orvalis::ui

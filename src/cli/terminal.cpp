/*
 * Lays out the progress line and keeps it apart from the result lines. progress_text builds the
 * text from the figures and the width; Terminal decides when it is drawn and wiped, with one mutex
 * covering the output and bar_visible_, so several threads may report at once. TerminalSink turns
 * tagged diagnostics into Terminal lines. Widths are counted in code points, by skipping UTF-8
 * continuation bytes, so a cut never splits a character.
 */
#include "cli/terminal.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <unistd.h>

#include "cli/terminal_size.hpp"
#include "common/utf8.hpp"

namespace orvalis::cli {

namespace {

constexpr int BAR_CELLS = 12;

std::size_t code_points(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// Byte offset of code point `n` (or the end).
std::size_t offset_of(std::string_view s, std::size_t n) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // For "дa" and n = 1 this gives 2, since the first letter takes two bytes.
        if (seen++ == n) return i;
    }
    return s.size();
}

std::string first(std::string_view s, std::size_t n) { return std::string(s.substr(0, offset_of(s, n))); }

std::string last(std::string_view s, std::size_t n) {
    const std::size_t total = code_points(s);
    return n >= total ? std::string(s) : std::string(s.substr(offset_of(s, total - n)));
}

// The name in `width` code points: its beginning, "…", its end.
std::string shorten(const std::string& name, std::size_t width) {
    if (code_points(name) <= width) return name;
    if (width < 2) return first(name, width);
    // The "…" takes one place and the beginning gets the odd one: width 8 gives 4 characters, "…"
    // and 3 from the end.
    const std::size_t tail = (width - 1) / 2;
    return first(name, width - 1 - tail) + "…" + last(name, tail);
}

std::string rate_text(double pages_per_second) {
    char buf[32];
    // From 9.95 on one decimal could round to "10.0", so whole numbers take over there; 3.14 gives
    // "3,1".
    if (pages_per_second < 9.95) {
        std::snprintf(buf, sizeof buf, "%.1f", pages_per_second);
        std::string s = buf;
        s[s.find('.')] = ',';
        return s;
    }
    std::snprintf(buf, sizeof buf, "%.0f", pages_per_second);
    return buf;
}

std::string duration_text(double seconds) {
    // Rounded up, so 0.2 s left still shows 0:01 and not 0:00; 3725 s shows as 1:02:05.
    const long long s = static_cast<long long>(std::ceil(seconds));
    char buf[48];
    if (s >= 3600)
        std::snprintf(buf, sizeof buf, "%lld:%02lld:%02lld", s / 3600, s / 60 % 60, s % 60);
    else
        std::snprintf(buf, sizeof buf, "%lld:%02lld", s / 60, s % 60);
    return buf;
}

}  // namespace

std::string progress_text(const ProgressFigures& f, int columns) {
    const double fraction = std::clamp(f.fraction, 0.0, 1.0);
    const int filled = static_cast<int>(fraction * BAR_CELLS + 0.5);
    std::string bar = "[";
    for (int i = 0; i < BAR_CELLS; ++i) bar += i < filled ? "#" : ".";
    bar += "] ";
    if (f.file_count > 1) bar += "файл " + std::to_string(f.file_index) + "/" + std::to_string(f.file_count) + " · ";

    std::string rest = " · стр. " + std::to_string(f.done) + "/" + std::to_string(f.total);
    if (f.codes > 0) rest += " · кодов " + std::to_string(f.codes);
    if (f.pages_per_second > 0) rest += " · " + rate_text(f.pages_per_second) + " стр/с";
    if (f.seconds_left >= 0) rest += " · осталось " + duration_text(f.seconds_left);

    // The last column stays free: a wrapped line would leave remains behind, because "\r" and the
    // erase sequence reach one row only.
    const std::size_t width = columns > 1 ? static_cast<std::size_t>(columns - 1) : 0;
    constexpr std::size_t SHORTEST_NAME = 8;
    // On a narrow terminal the bar goes before the figures do.
    if (code_points(bar) + SHORTEST_NAME + code_points(rest) > width) bar.erase(0, bar.find("] ") + 2);
    const std::size_t fixed = code_points(bar) + code_points(rest);
    // When less room than that is left the name still gets 8 characters, and the final first()
    // cuts the end of the figures instead.
    const std::size_t name_width = width > fixed + SHORTEST_NAME ? width - fixed : SHORTEST_NAME;
    return first(bar + shorten(f.file, name_width) + rest, width);
}

// shared_screen_ is computed from bar_enabled_, so bar_enabled_ has to stay declared before it in
// the class.
Terminal::Terminal(bool progress_wanted)
    : bar_enabled_(progress_wanted && isatty(STDERR_FILENO) != 0),
      shared_screen_(bar_enabled_ && isatty(STDOUT_FILENO) != 0) {}

Terminal::~Terminal() { clear_progress(); }

void Terminal::line(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (shared_screen_) clear_locked();
    std::cout << common::terminal_text(1, text) << std::endl;
}

void Terminal::alert(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Wiped whether or not the screen is shared, because the alert goes to the same stream as the
    // progress line.
    clear_locked();
    std::cout.flush();
    std::cerr << common::terminal_text(2, text) << std::endl;
}

void Terminal::progress(const ProgressFigures& figures) {
    std::lock_guard lock(mutex_);
    if (!bar_enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - last_draw_ < PROGRESS_INTERVAL) return;
    last_draw_ = now;
    std::cout.flush();
    ProgressFigures shown = figures;
    // Escaped before the layout, so that the width is counted on the text really shown.
    shown.file = common::escape_controls(figures.file);
    std::cerr << "\r\033[K" << progress_text(shown, detail::terminal_columns()) << std::flush;
    bar_visible_ = true;
}

void Terminal::clear_progress() {
    std::lock_guard lock(mutex_);
    clear_locked();
}

// The caller holds mutex_. It is not recursive, so methods that have locked it call this and not
// clear_progress().
void Terminal::clear_locked() {
    if (!bar_visible_) return;
    std::cerr << "\r\033[K" << std::flush;
    bar_visible_ = false;
}

void TerminalSink::write_line(std::string_view tag, std::string_view text) {
    if (tag == ">" && terminal_.interactive()) return;
    if (tag.empty()) return terminal_.line(text);
    std::string line;
    line.reserve(tag.size() + text.size() + 3);
    line.append("[").append(tag).append("] ").append(text);
    terminal_.line(line);
}

}  // namespace orvalis::cli

#include "cli/terminal.hpp"

#include <iostream>
#include <unistd.h>

namespace orvalis::cli {

Terminal::Terminal()
    : bar_enabled_(isatty(STDERR_FILENO) != 0), shared_screen_(bar_enabled_ && isatty(STDOUT_FILENO) != 0) {}

Terminal::~Terminal() { clear_progress(); }

void Terminal::line(std::string_view text) {
    std::lock_guard lock(mutex_);
    if (shared_screen_) clear_locked();
    std::cout << text << std::endl;
}

void Terminal::alert(std::string_view text) {
    std::lock_guard lock(mutex_);
    clear_locked();
    std::cout.flush();
    std::cerr << text << std::endl;
}

void Terminal::progress(double fraction, const std::string& text, bool force) {
    std::lock_guard lock(mutex_);
    if (!bar_enabled_) return;
    const auto now = std::chrono::steady_clock::now();
    if (!force && now - last_draw_ < std::chrono::milliseconds(150)) return;
    last_draw_ = now;
    const int width = 24;
    const int filled = static_cast<int>(fraction * width + 0.5);
    std::string bar = "\r\033[K[";
    for (int i = 0; i < width; ++i) bar += i < filled ? "#" : ".";
    bar += "] " + text;
    std::cout.flush();
    std::cerr << bar << std::flush;
    bar_visible_ = true;
}

void Terminal::clear_progress() {
    std::lock_guard lock(mutex_);
    clear_locked();
}

void Terminal::clear_locked() {
    if (!bar_visible_) return;
    std::cerr << "\r\033[K" << std::flush;
    bar_visible_ = false;
}

void TerminalSink::write_line(std::string_view tag, std::string_view text) {
    if (tag.empty()) return terminal_.line(text);
    std::string line;
    line.reserve(tag.size() + text.size() + 3);
    line.append("[").append(tag).append("] ").append(text);
    terminal_.line(line);
}

}  // namespace orvalis::cli

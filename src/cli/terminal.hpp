// The command-line tool's terminal: result lines on standard output, a
// progress bar on standard error when that is a terminal. When both go to the
// same terminal a line first wipes the bar, so the two never mix.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "common/diagnostics.hpp"

namespace orvalis::cli {

class Terminal {
public:
    Terminal();
    ~Terminal();

    // One line on standard output.
    void line(std::string_view text);
    // One line on standard error, shown even by a quiet run.
    void alert(std::string_view text);
    // The bar at `fraction` (0…1) with its text; at most one redraw per 0.15 s unless forced.
    void progress(double fraction, const std::string& text, bool force);
    void clear_progress();

private:
    std::mutex mutex_;
    bool bar_enabled_;
    bool shared_screen_;
    bool bar_visible_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    void clear_locked();
};

// Diagnostics written as lines of the terminal.
class TerminalSink final : public common::DiagnosticsSink {
public:
    explicit TerminalSink(Terminal& terminal) : terminal_(terminal) {}
    void write_line(std::string_view tag, std::string_view text) override;

private:
    Terminal& terminal_;
};

}  // namespace orvalis::cli

// The command-line tool's terminal: result lines on standard output, one
// progress line on standard error when that is a terminal. The progress line
// rewrites itself in place, at most a few times a second, never wider than
// the terminal; when both go to the same terminal a line first wipes it, so
// the two never mix.
#pragma once

#include <chrono>
#include <mutex>
#include <string>
#include <string_view>

#include "common/diagnostics.hpp"

namespace orvalis::cli {

// What one progress line tells.
struct ProgressFigures {
    double fraction = 0;           // of the whole run, 0…1 (the bar)
    std::string file;              // the PDF's name
    int file_index = 1, file_count = 1;
    int done = 0, total = 0;       // pages of this file
    long long codes = 0;           // codes read from this file so far
    double pages_per_second = 0;   // 0: not known yet
    double seconds_left = -1;      // below 0: not known yet
};

// The progress line's text, at most `columns` − 1 characters (code points)
// wide: the file name is shortened first, then the end is cut.
std::string progress_text(const ProgressFigures& f, int columns);

// Shortest pause between two drawings of the progress line.
inline constexpr std::chrono::milliseconds PROGRESS_INTERVAL{150};

class Terminal {
public:
    // `progress_wanted` false (a quiet run): no progress line even on a terminal.
    explicit Terminal(bool progress_wanted = true);
    ~Terminal();

    // One line on standard output.
    void line(std::string_view text);
    // One line on standard error, shown even by a quiet run.
    void alert(std::string_view text);
    // Draws the progress line, unless it was drawn less than PROGRESS_INTERVAL ago.
    void progress(const ProgressFigures& figures);
    void clear_progress();
    // The progress line is shown on the terminal that also shows the result
    // lines: page-by-page lines would only push it around, so they are left out.
    bool interactive() const { return shared_screen_; }

private:
    std::mutex mutex_;
    bool bar_enabled_;
    bool shared_screen_;
    bool bar_visible_ = false;
    std::chrono::steady_clock::time_point last_draw_{};
    void clear_locked();
};

// Diagnostics written as lines of the terminal; on an interactive terminal
// without the decoder's line per page ("[>] …"), which the progress line tells.
class TerminalSink final : public common::DiagnosticsSink {
public:
    explicit TerminalSink(Terminal& terminal) : terminal_(terminal) {}
    void write_line(std::string_view tag, std::string_view text) override;

private:
    Terminal& terminal_;
};

}  // namespace orvalis::cli

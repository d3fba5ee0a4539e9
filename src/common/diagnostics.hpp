// Tagged console lines of the program ("[INFO] …", "[STATE] …") go through a
// sink instead of being printed where they arise, so each program decides
// where they land: the command-line tool on standard output (or nowhere
// under --quiet), the window in its own log as well.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace orvalis::common {

// The tags of the program's lines. Their texts ("INFO", "SCAN 12:00:05", …)
// are what scripts read in the logs, so they are spelled in one place.
enum class Tag {
    None,  // the text alone
    Info,
    Debug,
    Warn,
    Error,
    State,
    Ui,
    Pdf,
    Folder,
    Csv,
    Saved,
    Stop,
    Export,
    Unread,
    Scanner,
    Scan,   // a scanned code, with the time of day
    Print,  // a printed label, with the time of day where it has one
};

// "INFO", "SCAN", …; "" for Tag::None.
std::string_view tag_text(Tag tag);

class DiagnosticsSink {
public:
    virtual ~DiagnosticsSink() = default;
    // One line, shown as "[tag] text"; an empty tag shows the text alone.
    // Called from any thread.
    virtual void write_line(std::string_view tag, std::string_view text) = 0;
    void write(Tag tag, std::string_view text) { write_line(tag_text(tag), text); }
};

// `text` as it may be shown on file descriptor `fd` (1: standard output, 2:
// standard error): with its control characters escaped (escape_controls,
// line breaks and tabs kept) while that is a terminal, so that nothing read
// from outside can drive it; as it is into a file or a pipe.
std::string terminal_text(int fd, std::string_view text);

// Writes each line to standard output at once (the default), through
// terminal_text.
class StdoutSink final : public DiagnosticsSink {
public:
    void write_line(std::string_view tag, std::string_view text) override;

private:
    std::mutex mutex_;
};

// Drops every line.
class NullSink final : public DiagnosticsSink {
public:
    void write_line(std::string_view, std::string_view) override {}
};

// The sink of the calling thread: the one a ScopedDiagnostics installed on
// it, else the program's sink (standard output unless a program set another).
DiagnosticsSink& diagnostics();

// The program's sink for every thread without a scoped one; null restores
// standard output. The sink must outlive its use.
void set_program_diagnostics(DiagnosticsSink* sink);

// Sends the calling thread's lines to `sink` while it lives (a run reports
// through the sink it was given; nested scopes restore the outer one).
class ScopedDiagnostics {
public:
    explicit ScopedDiagnostics(DiagnosticsSink& sink);
    ~ScopedDiagnostics();
    ScopedDiagnostics(const ScopedDiagnostics&) = delete;
    ScopedDiagnostics& operator=(const ScopedDiagnostics&) = delete;

private:
    DiagnosticsSink* previous_;
};

// Shorthand: diagnostics().write(tag, text).
void diag(Tag tag, std::string_view text);
// A line whose tag carries the time of day: "[SCAN 12:00:05] text".
void diag(Tag tag, std::string_view time_of_day, std::string_view text);

// Splits "[TAG] text" into its tag and text (no tag: empty tag, whole line).
void write_tagged_line(DiagnosticsSink& sink, std::string_view line);

}  // namespace orvalis::common

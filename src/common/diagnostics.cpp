/*
 * Routes each diagnostic line to a sink chosen at the moment of writing. diag() turns the tag into
 * its text and asks diagnostics() for the sink: the thread's scoped one first, then the program's,
 * then a shared StdoutSink. The program's sink is atomic because any thread may read it while
 * another sets it; the scoped one is per thread and needs no lock.
 */
#include "common/diagnostics.hpp"

#include <atomic>
#include <iostream>
#include <string>

#include "common/platform.hpp"
#include "common/utf8.hpp"

namespace orvalis::common {
namespace {
std::atomic<DiagnosticsSink*> g_program_sink{nullptr};
thread_local DiagnosticsSink* t_scoped_sink = nullptr;

StdoutSink& stdout_sink() {
    static StdoutSink sink;
    return sink;
}
}  // namespace

// The one place of the core that writes to standard output.
void StdoutSink::write_line(std::string_view tag, std::string_view text) {
    std::lock_guard lock(mutex_);
    if (!tag.empty()) std::cout << '[' << terminal_text(1, tag) << "] ";
    std::cout << terminal_text(1, text) << std::endl;
}

std::string terminal_text(int fd, std::string_view text) {
    // Found out once, at the first call, so a later redirection goes unnoticed. Entry 0 only fills
    // the place that lets fd be the index.
    static const bool shown[] = {false, is_terminal(1), is_terminal(2)};
    const bool terminal = (fd == 1 || fd == 2) && shown[fd];
    return terminal ? escape_controls(text, true) : std::string(text);
}

DiagnosticsSink& diagnostics() {
    if (t_scoped_sink) return *t_scoped_sink;
    if (auto* sink = g_program_sink.load()) return *sink;
    return stdout_sink();
}

void set_program_diagnostics(DiagnosticsSink* sink) { g_program_sink.store(sink); }

// The old sink is saved before the new one is set. Scopes must end on their own thread, in reverse
// order, or a wrong sink is restored.
ScopedDiagnostics::ScopedDiagnostics(DiagnosticsSink& sink) : previous_(t_scoped_sink) { t_scoped_sink = &sink; }
ScopedDiagnostics::~ScopedDiagnostics() { t_scoped_sink = previous_; }

std::string_view tag_text(Tag tag) {
    switch (tag) {
        case Tag::None: return {};
        case Tag::Info: return "INFO";
        case Tag::Debug: return "DEBUG";
        case Tag::Warn: return "WARN";
        case Tag::Error: return "ERROR";
        case Tag::State: return "STATE";
        case Tag::Ui: return "UI";
        case Tag::Pdf: return "PDF";
        case Tag::Folder: return "FOLDER";
        case Tag::Csv: return "CSV";
        case Tag::Saved: return "SAVED";
        case Tag::Stop: return "STOP";
        case Tag::Export: return "EXPORT";
        case Tag::Unread: return "UNREAD";
        case Tag::Scanner: return "SCANNER";
        case Tag::Scan: return "SCAN";
        case Tag::Print: return "PRINT";
    }
    return {};
}

void diag(Tag tag, std::string_view text) { diagnostics().write_line(tag_text(tag), text); }

void diag(Tag tag, std::string_view time_of_day, std::string_view text) {
    std::string timed(tag_text(tag));
    if (!time_of_day.empty()) timed.append(" ").append(time_of_day);
    diagnostics().write_line(timed, text);
}

void write_tagged_line(DiagnosticsSink& sink, std::string_view line) {
    if (line.size() > 2 && line.front() == '[') {
        const auto close = line.find("] ");
        // For "[INFO] x" close is 5: the tag is 4 characters from 1, the text starts at 7. An
        // empty "[] " or a tag over 14 characters counts as plain text.
        if (close != std::string_view::npos && close > 1 && close < 16) {
            sink.write_line(line.substr(1, close - 1), line.substr(close + 2));
            return;
        }
    }
    sink.write_line({}, line);
}

}  // namespace orvalis::common

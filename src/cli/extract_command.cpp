// orvalis-cli extract: the window's PDF and folder runs, on a terminal.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/qt_part.hpp"
#include "cli/terminal.hpp"
#include "context/app_context.hpp"
#include "runs/result_lines.hpp"
#include "runs/run_plan.hpp"
#include "runs/runs.hpp"

namespace orvalis::cli {
namespace fs = std::filesystem;

namespace {

// Shows a run's progress on the bar and its files' lines as they end; with
// a folder for pictures, saves there the marked pictures of each file's short
// pages and names them.
class TerminalObserver final : public runs::RunObserver {
public:
    TerminalObserver(Terminal& terminal, int files_before, int files_total, UnreadPictures& pictures)
        : terminal_(terminal), before_(files_before), total_(files_total), pictures_(pictures) {}

    // Pictures that could not be saved.
    int picture_failures() const { return picture_failures_; }

    void page_done(const runs::PageProgress& p) override {
        const int i = before_ + p.file_index - 1;
        const auto now = std::chrono::steady_clock::now();
        // The speed of a file is counted from its first report on, so the
        // slower thorough search of its first page does not weigh on it.
        if (i != rate_file_) {
            rate_file_ = i;
            rate_start_ = now;
            rate_start_done_ = p.done;
        }
        ProgressFigures f;
        f.fraction = (i + (p.total ? static_cast<double>(p.done) / p.total : 0.0)) / total_;
        f.file = fs::path(p.file).filename().string();
        f.file_index = i + 1;
        f.file_count = total_;
        f.done = p.done;
        f.total = p.total;
        f.codes = p.codes_in_file;
        const double seconds = std::chrono::duration<double>(now - rate_start_).count();
        if (p.done > rate_start_done_ && seconds > 0) {
            f.pages_per_second = (p.done - rate_start_done_) / seconds;
            f.seconds_left = (p.total - p.done) / f.pages_per_second;
        }
        terminal_.progress(f);
    }
    void file_done(const runs::FileResult& f, const std::shared_ptr<const analysis::CodeAnalyzer>&) override {
        terminal_.clear_progress();
        for (const auto& l : runs::file_lines(f)) terminal_.line(l.text);
        if (!pictures_.save(f, terminal_)) ++picture_failures_;
    }

private:
    Terminal& terminal_;
    int before_, total_;
    UnreadPictures& pictures_;
    int picture_failures_ = 0;
    int rate_file_ = -1;
    std::chrono::steady_clock::time_point rate_start_{};
    int rate_start_done_ = 0;
};

// Passes on the "[SAVED] CSV сохранен: …" lines alone.
class SavedLinesOnly final : public common::DiagnosticsSink {
public:
    explicit SavedLinesOnly(common::DiagnosticsSink& out) : out_(out) {}
    void write_line(std::string_view tag, std::string_view text) override {
        if (tag == common::tag_text(common::Tag::Saved)) out_.write_line(tag, text);
    }

private:
    common::DiagnosticsSink& out_;
};

}  // namespace

int run_extract(const ExtractOptions& opts) {
    // Caught from the start: a Ctrl+C before the first file ends the run before it.
    const InterruptCatcher interrupt;
    Terminal terminal(!opts.quiet);
    TerminalSink shown(terminal);
    // Quiet: only the CSVs written are said.
    SavedLinesOnly hidden(shown);
    common::DiagnosticsSink& sink = opts.quiet ? static_cast<common::DiagnosticsSink&>(hidden) : shown;
    common::set_program_diagnostics(&sink);
    context::install_app_context(context::make_app_context(opts.engine));
    UnreadPictures pictures(opts.unread_dir);

    const runs::RunPlan plan = runs::plan_runs(opts.paths);
    int failures = static_cast<int>(plan.refused.size());
    for (const auto& refused : plan.refused) terminal.line(runs::refused_path_line(refused).text);
    const int count = plan.pdf_count();

    // The command-line tool goes on after a file it cannot read.
    const runs::RunSettings settings{opts.jobs, false};
    long long csv_written = 0;
    long long total_codes = 0;
    int damaged = 0;
    int files_begun = 0;
    bool stop_said = false;  // a folder run names the file it stopped before (unless quiet)
    for (const auto& planned : plan.runs) {
        if (interrupt.interrupted()) break;
        TerminalObserver observer(terminal, files_begun, count, pictures);
        const auto summary = runs::run_planned(planned, settings, observer, interrupt.stop(), sink);
        terminal.clear_progress();
        for (const auto& l : runs::summary_lines(summary, runs::Face::Terminal)) terminal.line(l.text);
        files_begun += static_cast<int>(summary.files.size());
        failures += summary.failures() + observer.picture_failures();
        damaged += summary.damaged_files();
        csv_written += summary.csv_written();
        total_codes += summary.total_codes();
        stop_said = summary.stopped && summary.kind == runs::RunKind::Folder && !opts.quiet;
    }
    const bool interrupted = interrupt.interrupted();
    if (interrupted && files_begun < count && !stop_said)
        terminal.line(runs::stopped_at_file_line(files_begun + 1, count).text);
    common::set_program_diagnostics(nullptr);

    terminal.line(runs::totals_line(csv_written, total_codes, failures).text);
    // An interrupted run must never pass for a complete one, quiet or not.
    if (interrupted) {
        terminal.alert(runs::interrupted_line(interrupt.terminated()).text);
        return interrupt.exit_status();
    }
    if (failures > 0 || damaged > 0) return 2;
    return csv_written > 0 ? 0 : 1;
}

}  // namespace orvalis::cli

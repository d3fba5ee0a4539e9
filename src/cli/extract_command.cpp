// orvalis-cli extract: the window's PDF and folder runs, on a terminal.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "cli/commands.hpp"
#ifndef ORVALIS_CLI_HANDS_OFF_QT
#include "cli/gui_app.hpp"
#endif
#include "cli/terminal.hpp"
#include "context/app_context.hpp"
#include "recognition/codes_csv.hpp"
#ifndef ORVALIS_CLI_HANDS_OFF_QT
#include "pictures/marked_page.hpp"
#endif
#include "runs/result_lines.hpp"
#include "runs/runs.hpp"

namespace orvalis::cli {
namespace fs = std::filesystem;

namespace {

// Ctrl+C asks the run in progress to stop after its current page.
std::shared_ptr<recognition::ProcessingState> g_stop;

extern "C" void on_interrupt(int) {
    if (g_stop) g_stop->should_stop.store(true);
}

// Shows a run's progress on the bar and its files' lines as they end; with
// a folder for pictures, saves there the marked pictures of each file's short
// pages and names them.
class TerminalObserver final : public runs::RunObserver {
public:
    TerminalObserver(Terminal& terminal, int files_before, int files_total, const std::string& unread_dir)
        : terminal_(terminal), before_(files_before), total_(files_total), unread_dir_(unread_dir) {}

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
        if (unread_dir_.empty() || f.short_page_marks.empty()) return;
#ifndef ORVALIS_CLI_HANDS_OFF_QT  // without Qt, --unread is run by the sibling program
        try {
            const auto written = recognition::save_marked_pages(f.pdf, f.short_page_marks, unread_dir_);
            for (std::size_t i = 0; i < written.size(); ++i) {
                // save_marked_pages writes in page order.
                terminal_.line("[UNREAD] Снимок страницы " + std::to_string(page_at(f, i)) + ": " +
                               written[i].string());
            }
        } catch (const std::exception& e) {
            ++picture_failures_;
            terminal_.line("[ERROR] Снимки страниц с недобором кодов (" + fs::path(f.pdf).filename().string() +
                           ") не сохранены: " + e.what());
        }
#endif
    }

private:
    static int page_at(const runs::FileResult& f, std::size_t i) {
        std::vector<int> pages;
        for (const auto& m : f.short_page_marks) pages.push_back(m.page);
        std::sort(pages.begin(), pages.end());
        return pages[i];
    }

    Terminal& terminal_;
    int before_, total_;
    std::string unread_dir_;
    int picture_failures_ = 0;
    int rate_file_ = -1;
    std::chrono::steady_clock::time_point rate_start_{};
    int rate_start_done_ = 0;
};

}  // namespace

int run_extract(const ExtractOptions& opts) {
    Terminal terminal(!opts.quiet);
    TerminalSink shown(terminal);
    common::NullSink hidden;
    common::DiagnosticsSink& sink = opts.quiet ? static_cast<common::DiagnosticsSink&>(hidden) : shown;
    common::set_program_diagnostics(&sink);
    context::install_app_context(context::make_app_context(opts.engine));
#ifndef ORVALIS_CLI_HANDS_OFF_QT
    std::optional<GuiApp> picture_app;
    if (!opts.unread_dir.empty()) picture_app.emplace();
#endif

    int failures = 0;
    struct Planned {
        std::string path;
        bool folder;
        std::vector<std::string> pdfs;
    };
    std::vector<Planned> plans;
    for (const auto& path : opts.paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            plans.push_back({path, true, recognition::get_pdf_files_in_folder(path)});
        } else if (fs::exists(path, ec)) {
            plans.push_back({path, false, {path}});
        } else {
            terminal.line("[ERROR] " + path + ": путь не найден");
            ++failures;
        }
    }
    int count = 0;
    for (const auto& plan : plans) count += static_cast<int>(plan.pdfs.size());

    g_stop = std::make_shared<recognition::ProcessingState>();
    // A second Ctrl+C ends the program at once.
#ifdef _WIN32
    signal(SIGINT, on_interrupt);  // the C runtime restores the default before calling it
#else
    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sa.sa_flags = SA_RESETHAND;
    sigaction(SIGINT, &sa, nullptr);
#endif

    // The command-line tool goes on after a file it cannot read.
    const runs::RunSettings settings{opts.jobs, false};
    long csv_written = 0;
    long long total_codes = 0;
    int damaged = 0;
    int files_begun = 0;
    bool stop_said = false;  // a folder run names the file it stopped before (unless quiet)
    for (const auto& plan : plans) {
        if (g_stop->should_stop) break;
        TerminalObserver observer(terminal, files_begun, count, opts.unread_dir);
        const auto summary = plan.folder ? runs::FolderRun(plan.path, plan.pdfs, settings).run(observer, g_stop, sink)
                                         : runs::PdfRun(plan.path, settings).run(observer, g_stop, sink);
        terminal.clear_progress();
        for (const auto& l : runs::summary_lines(summary, runs::Face::Terminal)) terminal.line(l.text);
        files_begun += static_cast<int>(summary.files.size());
        failures += summary.failures() + observer.picture_failures();
        damaged += summary.damaged_files();
        csv_written += summary.csv_written();
        total_codes += summary.total_codes();
        stop_said = summary.stopped && summary.kind == runs::RunKind::Folder && !opts.quiet;
    }
    const bool interrupted = g_stop->should_stop;
    if (interrupted && files_begun < count && !stop_said)
        terminal.line("[STOP] Остановлено на файле " + std::to_string(files_begun + 1) + "/" + std::to_string(count));
    signal(SIGINT, SIG_DFL);
    common::set_program_diagnostics(nullptr);

    terminal.line("\nИтого: CSV записано " + std::to_string(csv_written) + ", кодов " + std::to_string(total_codes) +
                  ", ошибок " + std::to_string(failures));
    // An interrupted run must never pass for a complete one, quiet or not.
    if (interrupted) {
        terminal.alert("⛔ Прервано (Ctrl+C): обработка не завершена, CSV содержат только коды, найденные до "
                       "остановки.");
        return 130;
    }
    if (failures > 0 || damaged > 0) return 2;
    return csv_written > 0 ? 0 : 1;
}

}  // namespace orvalis::cli

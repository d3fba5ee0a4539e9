// The main window: header, status strip, banner, the work area with the
// action buttons, progress and result lines, the results view, and the
// footer. The window starts the program's runs (one PDF, a folder, a
// comparison of code files) on a worker thread and shows their summaries;
// the run itself — extraction, counting into the analyzer, the CSV and the
// duplicates report — lives in src/runs.
#pragma once

#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <memory>
#include <thread>

#include "runs/result_lines.hpp"
#include "runs/runs.hpp"
#include "settings/print_config.hpp"
#include "ui/run_channel.hpp"

class QLabel;
class QProgressBar;
class QVBoxLayout;

namespace orvalis::net {
class TelemetryClient;
}

namespace orvalis::ui {

class Desktop;
class DiagnosticsLog;
class IconButton;
class PrintDialog;
class ResultsView;
class ScanStation;
class ScannerDialog;
class StatusChip;
class UnreadPagesViewer;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `desktop` (dialogs, links) must outlive the window; `telemetry` may be
    // null (nothing is reported then). The window sends the program's tagged
    // lines through its own log while it lives.
    MainWindow(Desktop& desktop, net::TelemetryClient* telemetry, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool running() const { return running_; }
    const DiagnosticsLog& log() const { return *log_; }
    // The scanner's side of the window: the current listener, the
    // duplicate-print settings and the handling of scanned codes.
    ScanStation& scan_station() const { return *station_; }

public slots:
    void select_and_process_pdf();
    void select_and_process_folder();
    void compare_csv_files();
    void process_pdf(const QString& path);
    void process_folder(const QString& path);
    // Files or a folder dropped on the window: one PDF → the PDF flow; a
    // folder → the folder flow; several PDFs → the folder flow over them.
    void open_dropped(const QList<QUrl>& urls);
    // Asks the run to stop after its current page; it ends with what it found.
    void stop_processing();
    // The progress line and bar of a PDF run and of a folder run.
    void update_progress(int done, int total, const QString& mode, int codes_count);
    void update_folder_progress(int done, int total, int file_idx, int file_count, long long codes_count,
                                const QString& name);
    void refresh_counter_chip();
    // The dialog "Настройки" (statistics, privacy, backup), window-modal.
    void show_settings_dialog();
    void show_snack(const QString& text, const QColor& background);
    // Page workers of an extraction (0: one per hardware thread).
    void set_jobs(int jobs);
    void set_exports_base(const QString& folder);
    // The folder the print dialog lists label templates from (by default
    // "templates" beside the program).
    void set_templates_dir(const QString& folder);
    // The scanner and print dialogs (a click on their chips); an open one is raised.
    void show_scanner_dialog();
    void show_print_dialog();
    // Saved duplicate-print settings take effect at once and show on the chip.
    void on_print_config_saved(const orvalis::settings::PrintConfig& config);

signals:
    void runStarted(const QString& path);
    // The progress line as shown.
    void progress(const QString& line);
    void runFinished(const orvalis::ui::ExtractionResult& summary);
    void comparisonFinished(const orvalis::ui::ComparisonResult& summary);
    // A problem of the settings store (a damaged file set aside, a file that
    // cannot be read, settings that cannot be saved); emitted on the thread
    // that met it and shown as a snack on the window's own thread.
    void storeProblem(const QString& message, bool warning);

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_page_done(const orvalis::runs::PageProgress& p);
    void on_file_done(const orvalis::runs::FileResult& file, const orvalis::ui::AnalyzerSnapshot& results);
    void on_extraction_ended(const orvalis::ui::ExtractionResult& summary);
    void on_comparison_ended(const orvalis::ui::ComparisonResult& summary);
    void on_run_failed(const QString& error);
    void show_store_problem(const QString& message, bool warning);

private:
    void build();
    void start_extraction(runs::RunKind kind, const QString& path, const QStringList& pdfs);
    void start_worker(std::function<void()> work);
    void join_worker();
    void count_codes(long long codes, const char* source);
    void finish_run();
    void snack(const QString& text, const QColor& background, int duration_ms);
    // `beside` may give a control shown at the end of a line (a link).
    void show_lines(const std::vector<runs::ResultLine>& lines,
                    const std::function<QWidget*(const runs::ResultLine&)>& beside = {});
    void add_line_row(QLabel* line, QWidget* beside);
    // The «Показать» links of the files whose short pages were marked.
    QWidget* short_pages_link(std::size_t file);
    void add_short_pages_links(const runs::ExtractionSummary& s);
    void show_short_pages(std::size_t file);
    void clear_result_lines();
    QLabel* add_result_line(const QString& text, int size, const QString& colour, bool bold = false);
    void show_only_line(const QString& text, int size, const QString& colour, bool bold = false);
    void add_open_folder_button(const std::string& csv);
    void show_comparison(const runs::ComparisonSummary& summary);
    void set_busy(bool busy);
    void show_stop_button();
    void hide_stop_button();
    void safe_update();

    Desktop& desktop_;
    net::TelemetryClient* telemetry_;
    DiagnosticsLog* log_;
    RunChannel* channel_;
    runs::RunSettings settings_;

    QLabel* result_text_;
    QWidget* result_container_;
    QVBoxLayout* result_lines_;
    QProgressBar* progress_bar_;
    QWidget* progress_spinner_;
    QLabel* progress_text_;
    QLabel* current_file_;
    IconButton* btn_;
    IconButton* btn_folder_;
    IconButton* btn_compare_;
    IconButton* stop_btn_;
    ResultsView* results_;
    StatusChip* scanner_chip_;
    StatusChip* print_chip_;
    StatusChip* codes_chip_;
    ScanStation* station_;
    QString templates_dir_;
    QPointer<ScannerDialog> scanner_dialog_;
    QPointer<PrintDialog> print_dialog_;

    runs::StopToken stop_;
    runs::RunKind kind_ = runs::RunKind::Pdf;
    std::thread worker_;
    bool running_ = false;
    bool comparing_ = false;
    bool closed_ = false;
    // A folder run's running count, for its live line.
    int folder_files_with_codes_ = 0;
    long long folder_codes_ = 0;
    // The last run's files with marked short pages (their codes already dropped).
    std::vector<runs::FileResult> short_files_;
    QPointer<UnreadPagesViewer> viewer_;
    QString viewer_pdf_;
};

}  // namespace orvalis::ui

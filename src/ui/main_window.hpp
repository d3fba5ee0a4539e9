// The main window: header, status strip (status_strip.hpp), banner, the work area with the
// action buttons, progress (progress_panel.hpp) and result lines
// (result_lines_view.hpp), the scan panel (scan_panel.hpp; with the
// keyboard-mode scanner, keyboard_scanner.hpp), the results view, and the
// footer. The window lays
// them out and wires them: its runs (one PDF, a folder, a comparison of code
// files) go through the run controller (run_controller.hpp) to a worker
// thread, and their summaries come back to the views; the run itself —
// extraction, counting into the analyzer, the CSV and the duplicates report —
// lives in src/runs.
#pragma once

#include <QDialog>
#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <string>
#include <vector>

#include "settings/print_config.hpp"
#include "runs/runs.hpp"
#include "ui/run_channel.hpp"
#include "ui/run_controller.hpp"

class QLabel;

namespace orvalis::net {
class TelemetryClient;
}

namespace orvalis::ui {

class Desktop;
class DiagnosticsLog;
class IconButton;
class KeyboardScanner;
class ProgressPanel;
class ResultLinesView;
class ResultsView;
class ScanPanel;
class ScanStation;
class StatusStrip;

class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `desktop` (dialogs, links) must outlive the window; `telemetry` may be
    // null (nothing is reported then). The window sends the program's tagged
    // lines through its own log while it lives.
    MainWindow(Desktop& desktop, net::TelemetryClient* telemetry, QWidget* parent = nullptr);
    ~MainWindow() override;

    bool running() const { return runs_->running(); }
    const DiagnosticsLog& log() const { return *log_; }
    // The scanner's side of the window: the current listener, the
    // duplicate-print settings and the handling of scanned codes.
    ScanStation& scan_station() const { return *station_; }
    // «Сканирование»: the session's scans against the batch, and the print history.
    ScanPanel& scan_panel() const { return *scan_panel_; }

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
    // An export written: its count and name, and a button that opens its folder.
    void show_export_done(const QString& path, int count);
    // «Журнал» (an open one is raised).
    void show_journal();
    // «Печать этикеток»: the labels of these codes (an open one is raised).
    void print_labels(const std::vector<std::string>& codes);
    // Page workers of an extraction (0: one per hardware thread).
    void set_jobs(int jobs);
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
    // Closing during a run waits for it without blocking: the run stops after
    // its page and saves its codes, and then the window closes.
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private slots:
    void on_started(const QString& path);
    void on_page_done(const orvalis::runs::PageProgress& p);
    void on_file_done(const orvalis::runs::FileResult& file, const orvalis::ui::AnalyzerSnapshot& results);
    void on_extraction_ended(const orvalis::ui::ExtractionResult& summary);
    void on_comparison_ended(const orvalis::ui::ComparisonResult& summary);
    void on_run_failed(const QString& error, bool comparison);
    void show_store_problem(const QString& message, bool warning);
    // A failure of the scanner, the printer or a label template: its reason
    // in a notice with a link to the journal (the same text once a minute).
    void show_device_problem(const QString& text);

private:
    void build();
    QWidget* build_work_card();
    void start(const runs::PlannedRun& plan);
    void nothing_chosen(const QString& line);
    void finish_run();
    void finish_comparison();
    void set_buttons_enabled(bool enabled);
    void safe_update();

    Desktop& desktop_;
    DiagnosticsLog* log_;
    RunController* runs_;

    QLabel* result_text_;
    IconButton* btn_;
    IconButton* btn_folder_;
    IconButton* btn_compare_;
    ResultsView* results_;
    ResultLinesView* lines_;
    ProgressPanel* progress_panel_;
    ScanStation* station_;
    ScanPanel* scan_panel_;
    KeyboardScanner* keyboard_;
    StatusStrip* chips_;
    QPointer<QDialog> journal_;
    QPointer<QDialog> batch_print_;
    QString last_device_problem_;
    QElapsedTimer last_device_problem_time_;
    bool closed_ = false;
};

}  // namespace orvalis::ui

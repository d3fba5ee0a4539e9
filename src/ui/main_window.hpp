// The main window: its state records and controls, the processing flows
// (one PDF, a folder), the comparison of code files, and start-up.
#pragma once

#include <QList>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "analysis/analytics.hpp"
#include "analysis/search.hpp"
#include "recognition/extraction.hpp"
#include "ui/chrome.hpp"
#include "ui/results_view.hpp"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;

namespace orvalis::net {
class TelemetryClient;
}

namespace orvalis::ui {

inline constexpr double UI_REFRESH_INTERVAL = 0.15;  // seconds between progress refreshes

class MainWindow : public QWidget {
public:
    // `telemetry` may be null (nothing is reported then).
    explicit MainWindow(net::TelemetryClient* telemetry = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // ---- state records ----
    recognition::ProcessingState processing_state;
    std::shared_ptr<analysis::CodeAnalyzer> analyzer = std::make_shared<analysis::CodeAnalyzer>();
    int jobs = 0;  // page workers of an extraction (0: one per hardware thread)

    // ---- controls ----
    QLabel* result_text;
    QWidget* result_container;
    QProgressBar* progress_bar;
    QWidget* progress_spinner;
    QLabel* progress_text;
    QLabel* current_file;
    QPushButton* btn;
    QPushButton* btn_folder;
    QPushButton* btn_compare;
    QPushButton* stop_btn;
    ResultsView* results;
    StatusChip scanner_chip, print_chip, codes_chip;

    // ---- handlers ----
    void select_and_process_pdf();
    void select_and_process_folder();
    void compare_csv_files();
    void process_pdf(const QString& path);
    void process_folder(const QString& path);
    void stop_processing();
    bool running() const { return running_; }
    // Files or a folder dropped on the window: one PDF → the PDF flow; a
    // folder → the folder flow; several PDFs → the folder flow over them.
    void open_dropped(const QList<QUrl>& urls);

    // Whether a progress refresh may happen now (at most one per 0.15 s, or forced).
    bool ui_throttle_ready(bool force = false);
    // The progress line and bar of a PDF run and of a folder run.
    void update_progress(int done, int total, const QString& mode, int codes_count);
    void update_folder_progress(int done, int total, int file_idx, int file_count, long long codes_count,
                                const QString& name);
    // Repaints the window; a refresh after the window was closed is ignored.
    void safe_update();
    void refresh_counter_chip();

    // The result lines of the last run or comparison (for tests and the screenshot).
    QStringList result_lines() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    struct Extraction;  // one document's extraction on a worker thread
    struct FolderRun;

    void build();
    void start_run(const QString& first_file);
    void finish_run();
    // A run ends with the failure's text as its only result line.
    void fail_run(const std::string& error);
    void run_folder(std::shared_ptr<FolderRun> run);
    void folder_step(std::shared_ptr<FolderRun> run);
    void extract_async(const QString& pdf, recognition::ProgressCallback progress,
                       std::function<void(std::vector<std::string>, std::optional<std::string>)> done);
    void clear_result_lines();
    QLabel* add_result_line(const QString& text, int size, const QString& colour, bool bold = false);
    void show_only_line(const QString& text, int size, const QString& colour, bool bold = false);
    void set_busy(bool busy);
    void show_stop_button();
    void hide_stop_button();

    net::TelemetryClient* telemetry_;
    QVBoxLayout* result_lines_ = nullptr;
    std::shared_ptr<Extraction> extraction_;
    std::thread worker_;
    bool running_ = false;
    bool closed_ = false;
    std::mutex tick_mutex_;
    std::chrono::steady_clock::time_point last_tick_{};
};

}  // namespace orvalis::ui

#include "ui/main_window.hpp"

#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QScrollArea>
#include <QShortcut>
#include <QVBoxLayout>

#include "ecosystem/ecosystem.hpp"
#include "runs/result_lines.hpp"
#include "runs/run_plan.hpp"
#include "state/state.hpp"
#include "ui/batch_print_dialog.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/header.hpp"
#include "ui/icon_button.hpp"
#include "ui/journal_dialog.hpp"
#include "ui/keyboard_scanner.hpp"
#include "ui/progress_panel.hpp"
#include "ui/result_lines_view.hpp"
#include "ui/results_view.hpp"
#include "ui/scan_panel.hpp"
#include "ui/scan_station.hpp"
#include "ui/settings_dialog.hpp"
#include "ui/snack_bar.hpp"
#include "ui/status_strip.hpp"
#include "ui/style.hpp"
#include "ui/tools_dialog.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

QWidget* card(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("card");
    w->setAttribute(Qt::WA_StyledBackground);
    // The rule selects by object name, so the ground and round corners stay on the card and do not
    // reach the widgets inside.
    w->setStyleSheet(QString("#card { background: %1; border-radius: 12px; }").arg(color(eco::SURFACE_CARD).name()));
    return w;
}

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

MainWindow::MainWindow(Desktop& desktop, net::TelemetryClient* telemetry, QWidget* parent)
    : QWidget(parent),
      desktop_(desktop),
      log_(new DiagnosticsLog(this)),
      runs_(new RunController(*log_, telemetry, this)),
      station_(new ScanStation(telemetry, this)) {
    // From here on common::diag lines reach this window's log; the destructor takes the log out
    // again.
    common::set_program_diagnostics(log_);
    connect(runs_, &RunController::started, this, &MainWindow::on_started);
    connect(runs_, &RunController::progress, this, &MainWindow::on_page_done);
    connect(runs_, &RunController::fileDone, this, &MainWindow::on_file_done);
    connect(runs_, &RunController::extractionFinished, this, &MainWindow::on_extraction_ended);
    connect(runs_, &RunController::comparisonFinished, this, &MainWindow::on_comparison_ended);
    connect(runs_, &RunController::failed, this, &MainWindow::on_run_failed);
    connect(runs_, &RunController::codesCounted, this, &MainWindow::refresh_counter_chip);
    // close() runs closeEvent a second time, and that time it is meant to go through.
    connect(runs_, &RunController::closeReady, this, &QWidget::close);
    // The store tells of its problems from whatever thread meets them (the
    // scanner's included); the window shows them on its own.
    connect(this, &MainWindow::storeProblem, this, &MainWindow::show_store_problem, Qt::QueuedConnection);
    // The handler captures this and outlives any single call, so the destructor has to replace it.
    // It does no more than emit a signal, since it may run on a foreign thread where widgets must
    // not be touched.
    state::set_problem_handler([this](const state::StoreProblem& p) {
        emit storeProblem(QString::fromStdString(p.message), p.kind == state::StoreProblem::Kind::SetAside);
    });
    connect(station_, &ScanStation::printNotice, this, &MainWindow::show_snack);
    // Creates the child widgets; connections that name one of them, such as progress_panel_ below,
    // have to come after it.
    build();
    connect(runs_, &RunController::saving, progress_panel_, &ProgressPanel::show_saving);
}

// Takes things down by hand where the order matters. The log is a child of the window, so Qt
// deletes it after this body has ended, and the objects deleted here can still write to it.
MainWindow::~MainWindow() {
    // The scanner's thread ends first: a code being printed still logs here.
    delete station_;
    // Cleared after the scanner's thread has ended and before the window is gone, so that a later
    // store problem does not call into a destroyed object.
    state::set_problem_handler({});
    delete runs_;  // a run still going stops and ends while the log lives
    // Withdraws the log just when it is still the installed one; a sink that someone else has set
    // in the meantime stays in place.
    if (&common::diagnostics() == log_) common::set_program_diagnostics(nullptr);
}

void MainWindow::build() {
    const auto& d = eco::deployment();
    setWindowTitle(qstr(eco::PRODUCT_NAME) + " " + qstr(eco::PRODUCT_VERSION) + " — " + qstr(d.VENDOR_SITE_NAME));
    resize(eco::WINDOW_WIDTH, eco::WINDOW_HEIGHT);
    setMinimumSize(eco::WINDOW_MIN_WIDTH, eco::WINDOW_MIN_HEIGHT);
    setAcceptDrops(true);
    setAttribute(Qt::WA_StyledBackground);
    setObjectName("window");
    setStyleSheet(QString("#window { background: %1; }").arg(color(eco::SURFACE_BG).name()));

    QWidget* work = build_work_card();
    chips_ = new StatusStrip(desktop_, *station_, *this);
    connect(chips_, &StatusStrip::journalRequested, this, &MainWindow::show_journal);
    // Scanners that type like a keyboard: a scan anywhere in the window goes
    // where a serial scanner's codes go.
    keyboard_ = make_keyboard_scanner(this);
    connect(keyboard_, &KeyboardScanner::scanned, this,
            [this](const QString& code) { station_->on_code_scanned(code.toStdString()); });
    connect(chips_, &StatusStrip::keyboardConfigChanged, keyboard_, &KeyboardScanner::set_config);
    connect(log_, &DiagnosticsLog::deviceProblem, this, &MainWindow::show_device_problem);

    // Layout: header, status strip, banner, work area, scan panel, codes card, footer.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* header = new Header(desktop_, this);
    connect(header, &Header::toolsRequested, this, [this] {
        auto* dialog = new ToolsDialog(eco::tools(), this);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        connect(dialog, &ToolsDialog::openRequested, this, [this](const QString& url) { open_url(desktop_, url); });
        dialog->open();
    });
    connect(header, &Header::settingsRequested, this, &MainWindow::show_settings_dialog);
    connect(header, &Header::supportRequested, this,
            [this, url = qstr(d.SUPPORT_CONTACT)] { open_url(desktop_, url); });
    page->addWidget(header);
    page->addWidget(chips_->widget());

    // The middle (banner, work card, codes) scrolls on a screen too small for
    // it, so that the header, the chips and the footer stay in sight.
    auto* middle = new QScrollArea(this);
    middle->setObjectName("middle");
    middle->setWidgetResizable(true);
    middle->setFrameShape(QFrame::NoFrame);
    middle->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    middle->setStyleSheet("QScrollArea#middle, QWidget#middle_content { background: transparent; }");
    auto* middle_content = new QWidget;
    middle_content->setObjectName("middle_content");
    auto* m = new QVBoxLayout(middle_content);
    m->setContentsMargins(0, 0, 0, 0);
    m->setSpacing(0);
    m->addWidget(build_banner_slot(desktop_, middle_content));
    auto* work_box = new QVBoxLayout;
    work_box->setContentsMargins(16, 12, 16, 0);
    work_box->addWidget(work);
    m->addLayout(work_box);

    scan_panel_ = new ScanPanel(*station_, desktop_, middle_content);
    connect(scan_panel_, &ScanPanel::snackRequested, this, &MainWindow::show_snack);
    auto* scan_box = new QVBoxLayout;
    scan_box->setContentsMargins(16, 10, 16, 0);
    scan_box->addWidget(scan_panel_);
    m->addLayout(scan_box);

    auto* codes_card = card(middle_content);
    auto* c = new QVBoxLayout(codes_card);
    c->setContentsMargins(12, 12, 12, 8);
    c->addWidget(results_->list_panel(), 1);
    auto* codes_box = new QVBoxLayout;
    codes_box->setContentsMargins(16, 10, 16, 10);
    codes_box->addWidget(codes_card);
    m->addLayout(codes_box, 1);
    middle->setWidget(middle_content);
    page->addWidget(middle, 1);
    page->addWidget(build_footer(desktop_, this));
}

// The hint, the result lines, the three buttons, the progress and the search.
QWidget* MainWindow::build_work_card() {
    result_text_ = new QLabel("Выберите файл PDF или папку с файлами PDF", this);
    result_text_->setObjectName("result_text");
    result_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_text_->setStyleSheet(QString("font-size: 16px; color: %1;").arg(shade::NEUTRAL));
    results_ = new ResultsView(this, desktop_);
    connect(results_, &ResultsView::snackRequested, this, &MainWindow::show_snack);
    connect(results_, &ResultsView::exportFinished, this, &MainWindow::show_export_done);
    connect(results_, &ResultsView::printLabelsRequested, this, &MainWindow::print_labels);
    lines_ = new ResultLinesView(desktop_, *results_, this);
    const auto button = [this](const char* name, const QString& text, const QString& icon, const char* background,
                               const char* foreground, void (MainWindow::*slot)()) {
        auto* b = filled_button(text, icon, color(background), color(foreground), 10, eco::BTN_HEIGHT, this);
        b->setObjectName(name);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    btn_ = button("btn", "Выбрать PDF", "picture_as_pdf", eco::BRAND_ACCENT, eco::BRAND_ACCENT_TEXT,
                  &MainWindow::select_and_process_pdf);
    btn_folder_ = button("btn_folder", "Выбрать папку", "folder_open", eco::BRAND_PRIMARY, eco::BRAND_PRIMARY_TEXT,
                         &MainWindow::select_and_process_folder);
    btn_compare_ = button("btn_compare", "Сравнить CSV", "compare_arrows", eco::BRAND_SECONDARY,
                          eco::BRAND_SECONDARY_TEXT, &MainWindow::compare_csv_files);
    progress_panel_ = new ProgressPanel(this);
    connect(progress_panel_, &ProgressPanel::stopRequested, runs_, &RunController::request_stop);
    auto* open_shortcut = new QShortcut(QKeySequence::Open, this);
    connect(open_shortcut, &QShortcut::activated, this, &MainWindow::select_and_process_pdf);

    auto* work = card(this);
    auto* w = new QVBoxLayout(work);
    w->setContentsMargins(20, 16, 20, 16);
    w->setSpacing(8);
    auto* hint_row = new QHBoxLayout;
    hint_row->addWidget(result_text_);
    hint_row->addStretch();
    w->addLayout(hint_row);
    w->addWidget(lines_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btn_, btn_folder_, btn_compare_}) buttons->addWidget(b);
    buttons->addStretch();
    w->addLayout(buttons);
    w->addWidget(progress_panel_);
    w->addWidget(results_->search_panel());
    return work;
}

void MainWindow::set_jobs(int jobs) { runs_->set_jobs(jobs); }

void MainWindow::print_labels(const std::vector<std::string>& codes) {
    if (batch_print_ && batch_print_->isVisible()) return batch_print_->raise();
    batch_print_ = new BatchPrintDialog(codes, chips_->templates_dir().toStdString(),
                                        station_->print_config().printer_name, this);
    batch_print_->setAttribute(Qt::WA_DeleteOnClose);
    batch_print_->open();
}

void MainWindow::set_templates_dir(const QString& folder) { chips_->set_templates_dir(folder); }

// ---- chips, dialogs, snacks ---------------------------------------------------------------------

void MainWindow::show_scanner_dialog() { chips_->show_scanner_dialog(); }
void MainWindow::show_print_dialog() { chips_->show_print_dialog(); }
void MainWindow::on_print_config_saved(const settings::PrintConfig& config) { chips_->on_print_config_saved(config); }
void MainWindow::refresh_counter_chip() { chips_->refresh_counter_chip(); }

void MainWindow::show_settings_dialog() {
    auto* dialog = new SettingsDialog(desktop_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A restored record brings its own figures.
    connect(dialog, &SettingsDialog::restored, this, &MainWindow::refresh_counter_chip);
    dialog->open();
}

void MainWindow::safe_update() {
    // After the window has accepted its close, late calls from a run's end no longer ask for a
    // repaint.
    if (!closed_) update();
}

void MainWindow::show_snack(const QString& text, const QColor& background) {
    show_snack_bar(*this, text, background, 3000);
}

void MainWindow::show_export_done(const QString& path, int count) {
    const QFileInfo file(path);
    const QString text = "✓ " + QString::fromStdString(std::string(common::plural(count, common::verbs::EXPORTED))) + " " +
                         count_text(count, common::nouns::CODE) + " в " + file.fileName();
    // The folder is copied into the handler because the QFileInfo is gone by the time the user
    // clicks. An error while opening it is shown as another snack.
    show_snack_bar(*this, text, color(shade::SUCCESS), 8000, "Открыть папку", [this, folder = file.absolutePath()] {
        QString error;
        if (!desktop_.open_path(folder, &error)) show_snack("Не удалось открыть папку: " + error, color(shade::FAILURE));
    });
}

void MainWindow::show_journal() {
    // An open journal is brought forward instead of being doubled. The dialog deletes itself on
    // closing, so this test relies on journal_ being null again after that.
    if (!journal_) {
        journal_ = new JournalDialog(*log_, desktop_, this);
        journal_->setAttribute(Qt::WA_DeleteOnClose);
    }
    // show() alone would leave a journal that is already open behind the window; raise and
    // activateWindow bring it up and give it the keyboard.
    journal_->show();
    journal_->raise();
    journal_->activateWindow();
}

void MainWindow::show_device_problem(const QString& text) {
    if (closed_) return;
    // Holds back the same text for a minute after it was last shown. Repeats do not restart the
    // clock: with one text at 0, 30 and 70 seconds, the notices come at 0 and 70. A different text
    // is shown at once and replaces the remembered one, so A, B, A gives three notices. isValid
    // covers the first problem, before the timer has started.
    if (text == last_device_problem_ && last_device_problem_time_.isValid() &&
        last_device_problem_time_.elapsed() < 60'000)
        return;
    last_device_problem_ = text;
    last_device_problem_time_.restart();
    // The notice carries the text without its tag; its action opens the journal, where the full
    // line stands among its neighbours.
    show_snack_bar(*this, "⚠ " + text, color(shade::FAILURE), 8000, "Журнал", [this] { show_journal(); });
}

// The warning flag is true for the SetAside kind of problem and picks both the sign and the
// colour.
void MainWindow::show_store_problem(const QString& message, bool warning) {
    show_snack_bar(*this, (warning ? "⚠️ " : "❌ ") + message, color(warning ? eco::STATUS_WARNING : eco::STATUS_ERROR),
                   10000);
}

// ---- progress -----------------------------------------------------------------------------------

void MainWindow::update_progress(int done, int total, const QString& mode, int codes_count) {
    // The panel composes the text and returns it, so that the signal carries the same words the
    // user sees.
    emit progress(progress_panel_->show_pages(done, total, mode, codes_count));
    safe_update();
}

void MainWindow::update_folder_progress(int done, int total, int file_idx, int file_count, long long codes_count,
                                        const QString& name) {
    emit progress(progress_panel_->show_folder_pages(done, total, file_idx, file_count, codes_count, name));
    safe_update();
}

void MainWindow::on_page_done(const runs::PageProgress& p) {
    // The run's kind decides which form of progress is shown; a report that is not from a single
    // PDF takes the folder form.
    if (runs_->kind() == runs::RunKind::Pdf) {
        update_progress(p.done, p.total, QString::fromStdString(p.mode), p.codes_in_file);
    } else {
        // The code count covers the folder so far: with 120 codes from earlier files and 5 in the
        // current one, 125 is shown. The file is named without its folder.
        update_folder_progress(p.done, p.total, p.file_index, p.file_count, p.codes_before + p.codes_in_file,
                               file_name(QString::fromStdString(p.file)));
    }
}

// Asks the controller to stop and shows that at once. The buttons stay disabled until the
// controller reports the end of the run.
void MainWindow::stop_processing() {
    runs_->request_stop();
    progress_panel_->show_stopping();
    safe_update();
}

// ---- choosing and starting ----------------------------------------------------------------------

void MainWindow::set_buttons_enabled(bool enabled) {
    // Covers the three starting buttons. The stop button belongs to the progress panel and is not
    // touched.
    for (auto* b : {btn_, btn_folder_, btn_compare_}) b->setEnabled(enabled);
}

// Leaves the window with this one line and an empty list, so results of an earlier run do not
// stand under a message about a choice not made.
void MainWindow::nothing_chosen(const QString& line) {
    lines_->show_only_line(line, 16, shade::NEUTRAL);
    progress_panel_->clear_text();
    results_->clear_list();
}

void MainWindow::select_and_process_pdf() {
    // Checked before the file dialog opens, so the user is not asked for a file that could not be
    // processed.
    if (running()) return;
    const auto path = desktop_.choose_pdf(this);
    if (!path) return nothing_chosen("Файл не выбран.");
    common::diag(common::Tag::Pdf, "Выбран файл: " + path->toStdString());
    process_pdf(*path);
}

void MainWindow::select_and_process_folder() {
    if (running()) return;
    const auto path = desktop_.choose_folder(this);
    if (!path) return nothing_chosen("Папка не выбрана.");
    process_folder(*path);
}

void MainWindow::process_pdf(const QString& path) {
    // Checks again, because a path can come in here without passing through the file dialog. A
    // single PDF is a plan whose list of files holds just that path.
    if (!running()) start(runs::PlannedRun{runs::RunKind::Pdf, path.toStdString(), {path.toStdString()}});
}

void MainWindow::process_folder(const QString& path) {
    if (!running()) start(runs::plan_folder_run(path.toStdString()));
}

void MainWindow::open_dropped(const QList<QUrl>& urls) {
    // Items dropped during a run are ignored without a notice.
    if (running()) return;
    std::vector<std::string> paths;
    // toLocalFile gives an empty string for an address that is not a local file; such an entry
    // still goes to plan_window_run, which sorts out what to run and what to refuse.
    for (const QUrl& url : urls) paths.push_back(url.toLocalFile().toStdString());
    const runs::WindowPlan plan = runs::plan_window_run(paths);
    // Paths that can be run start even when others of the same drop are refused; the notice below
    // then names the refused ones.
    if (plan.run) start(*plan.run);
    if (plan.refused.empty()) return;
    // What was passed over is named, in the notice and under the lines of a
    // window that has no run to show.
    QString named;
    // Keeps the notice short: with five refused paths three are named with their reasons, followed
    // by "и ещё 2".
    constexpr std::size_t SHOWN = 3;
    for (std::size_t i = 0; i < plan.refused.size() && i < SHOWN; ++i)
        named += QString(i ? "; " : "") + "«" + file_name(QString::fromStdString(plan.refused[i].path)) + "» — " +
                 QString::fromStdString(plan.refused[i].reason);
    if (plan.refused.size() > SHOWN)
        named += " и ещё " + format_count(static_cast<long long>(plan.refused.size() - SHOWN));
    show_snack_bar(*this, "Не открыто: " + named, color(shade::CAUTION), 8000);
    // With a run under way the lines belong to that run, so the refusals are listed there just
    // when nothing was started. That list names them in full, beyond the three of the notice.
    if (!plan.run) {
        std::vector<runs::ResultLine> lines;
        for (const auto& refused : plan.refused) lines.push_back(runs::refused_path_line(refused));
        lines_->show_lines(lines);
    }
}

// A folder without PDFs runs nothing: its line is shown at once.
void MainWindow::start(const runs::PlannedRun& plan) {
    // The controller is not involved in this case, so no started or finishing signal follows and
    // the buttons stay as they are.
    if (plan.kind == runs::RunKind::Folder && plan.pdfs.empty()) {
        lines_->show_lines(runs::no_pdfs_lines(plan.path, runs::Face::Window));
        results_->clear_list();
        return;
    }
    // The window is switched to its busy state in on_started, not here.
    runs_->start(plan);
}

// The controller's `started`: everything of the last run leaves the window.
void MainWindow::on_started(const QString& path) {
    // Comes first, so that the buttons cannot start a second run while the window is being
    // prepared.
    set_buttons_enabled(false);
    lines_->begin_run();
    // The previous run's results leave the view before this run begins.
    results_->clear_results();
    result_text_->hide();  // the hint has done its work; its line would only take room
    if (runs_->kind() == runs::RunKind::Pdf) {
        progress_panel_->start_pdf(file_name(path));
        // The hint is emptied as well as hidden, so its first text does not linger in the label.
        result_text_->clear();
    } else {
        progress_panel_->start_folder();
        lines_->clear();
    }
    // Sent after the old results have gone, so a receiver that looks at the window finds it ready
    // for the new run.
    emit runStarted(path);
    safe_update();
}

// ---- a run's end --------------------------------------------------------------------------------

void MainWindow::on_file_done(const runs::FileResult& file, const AnalyzerSnapshot& results) {
    // For a single PDF the results come with the end of the run, so nothing is done here. In a
    // folder run a file without a CSV path is passed over.
    if (runs_->kind() != runs::RunKind::Folder || file.csv_path.empty()) return;
    // A folder run shows its running count and its newest codes as each file with codes ends.
    lines_->show_folder_file_done(file.code_count);
    results_->show_results(results, true);
    safe_update();
}

void MainWindow::on_extraction_ended(const ExtractionResult& summary) {
    if (!summary) return;
    const runs::ExtractionSummary& s = *summary;
    if (s.results) {
        // The codes just read are the batch a packing table checks its scans against.
        std::vector<std::string> batch;
        batch.reserve(s.results->all_codes.size());
        for (const auto& entry : s.results->all_codes) batch.push_back(entry.first);
        scan_panel_->set_batch(batch, QFileInfo(QString::fromStdString(s.path)).fileName());
    }
    if (lines_->show_extraction(s) && s.results) {
        results_->show_results(s.results);
    } else {
        // Nothing to list; what earlier files of a folder found stays searchable.
        results_->set_results(s.results);
        results_->clear_list();
    }
    finish_run();
    emit runFinished(summary);
}

void MainWindow::on_run_failed(const QString& error, bool comparison) {
    // Both kinds of failure arrive here. A failed comparison leaves the code list alone, because
    // it did not produce it, and ends through finish_comparison, which closes the panel's busy
    // state.
    if (comparison) {
        common::diag(common::Tag::Error, "Ошибка при сравнении CSV: " + error.toStdString());
        lines_->show_lines({runs::comparison_failure_line(error.toStdString())});
        return finish_comparison();
    }
    lines_->show_lines({runs::run_failure_line(error.toStdString())});
    // Codes listed so far would look like the outcome of the failed run, so they are taken off the
    // list.
    results_->clear_list();
    finish_run();
}

// The common ending of an extraction, whether it succeeded or failed; the buttons disabled in
// on_started come back here.
void MainWindow::finish_run() {
    progress_panel_->finish();
    set_buttons_enabled(true);
    safe_update();
}

// ---- comparison ---------------------------------------------------------------------------------

void MainWindow::compare_csv_files() {
    if (running()) return;
    const QStringList picked = desktop_.choose_csv_files(this);
    // A comparison needs at least two files. An empty choice and a single file are answered alike,
    // with lines that explain it.
    if (picked.size() < 2) {
        lines_->show_lines(runs::too_few_files_lines());
        safe_update();
        return;
    }
    // The busy state is set before the controller starts, so finish_comparison can undo it however
    // soon the end is reported.
    set_buttons_enabled(false);
    progress_panel_->start_busy(
        QString::fromStdString(runs::comparison_progress_text(static_cast<std::size_t>(picked.size()))));
    emit progress(progress_panel_->text());
    safe_update();
    runs_->start_comparison(picked);
}

void MainWindow::on_comparison_ended(const ComparisonResult& summary) {
    // A null summary adds no lines, but the panel and the buttons are still restored and the
    // signal is still sent, so receivers learn that the comparison is over.
    if (summary) lines_->show_comparison(*summary);
    finish_comparison();
    emit comparisonFinished(summary);
}

// Counterpart of the busy state that compare_csv_files sets; on_run_failed comes through here as
// well.
void MainWindow::finish_comparison() {
    progress_panel_->finish_busy();
    set_buttons_enabled(true);
    safe_update();
}

// ---- closing, dropping --------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
    // A run goes on: it stops after its page and saves what it found, then
    // the controller's closeReady closes the window again.
    if (runs_->hold_close()) return event->ignore();
    // Set when the close really goes through, not while a run holds it back. From then on
    // safe_update and show_device_problem do nothing.
    closed_ = true;
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt sends no drop to a widget that did not accept the drag, so during a run the pointer
    // already shows that dropping is not possible.
    if (!running() && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    // A run may have started since the drag entered the window; open_dropped checks for that
    // itself.
    open_dropped(event->mimeData()->urls());
    event->acceptProposedAction();
}

}  // namespace orvalis::ui

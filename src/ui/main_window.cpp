#include "ui/main_window.hpp"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "devices/label_template.hpp"
#include "devices/scanner.hpp"
#include "ecosystem/ecosystem.hpp"
#include "net/telemetry_client.hpp"
#include "recognition/codes_csv.hpp"
#include "recognition/extraction.hpp"
#include "settings/print_config.hpp"
#include "state/state.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/header.hpp"
#include "ui/icon_button.hpp"
#include "ui/print_chip.hpp"
#include "ui/print_dialog.hpp"
#include "ui/results_view.hpp"
#include "ui/scan_station.hpp"
#include "ui/scanner_dialog.hpp"
#include "ui/settings_dialog.hpp"
#include "ui/spinner.hpp"
#include "ui/status_chip.hpp"
#include "ui/style.hpp"
#include "ui/tools_dialog.hpp"
#include "ui/unread_pages_viewer.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
using runs::LineRole;

namespace {

QWidget* card(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("card");
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QString("#card { background: %1; border-radius: 12px; }").arg(color(eco::SURFACE_CARD).name()));
    return w;
}

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }
QString file_name(const std::string& path) { return file_name(QString::fromStdString(path)); }

// How the window shows a result line of each role.
struct Look {
    int size;
    const char* colour;
    bool bold;
};

Look look_of(const runs::ResultLine& line) {
    switch (line.role) {
        case LineRole::Success: return {line.large ? 16 : 14, shade::SUCCESS, true};
        case LineRole::Detail: return {12, shade::SECONDARY, false};
        case LineRole::Notice: return {12, eco::STATUS_WARNING, false};
        case LineRole::Warning: return {line.large ? 16 : 14, shade::FAILURE, false};
        case LineRole::Error: return {14, shade::FAILURE, false};
        case LineRole::Caution: return {14, shade::CAUTION, false};
        case LineRole::Progress: return {13, shade::SECONDARY, false};
    }
    return {14, shade::NEUTRAL, false};
}

// The comparison's figures stand in the codes list, larger than result lines.
Look figure_look(const runs::ResultLine& line) {
    if (line.large) return {27, shade::NEUTRAL, true};
    if (line.role == LineRole::Caution) return {14, shade::CAUTION, true};
    return {14, shade::NEUTRAL, false};
}

}  // namespace

MainWindow::MainWindow(Desktop& desktop, net::TelemetryClient* telemetry, QWidget* parent)
    : QWidget(parent),
      desktop_(desktop),
      telemetry_(telemetry),
      log_(new DiagnosticsLog(this)),
      channel_(new RunChannel(this)),
      station_(new ScanStation(telemetry, this)),
      templates_dir_(QString::fromStdString(devices::TEMPLATES_DIR().string())) {
    common::set_program_diagnostics(log_);
    connect(channel_, &RunChannel::pageDone, this, &MainWindow::on_page_done, Qt::QueuedConnection);
    connect(channel_, &RunChannel::fileDone, this, &MainWindow::on_file_done, Qt::QueuedConnection);
    connect(channel_, &RunChannel::extractionEnded, this, &MainWindow::on_extraction_ended, Qt::QueuedConnection);
    connect(channel_, &RunChannel::comparisonEnded, this, &MainWindow::on_comparison_ended, Qt::QueuedConnection);
    connect(channel_, &RunChannel::runFailed, this, &MainWindow::on_run_failed, Qt::QueuedConnection);
    // The store tells of its problems from whatever thread meets them (the
    // scanner's included); the window shows them on its own.
    connect(this, &MainWindow::storeProblem, this, &MainWindow::show_store_problem, Qt::QueuedConnection);
    state::set_problem_handler([this](const state::StoreProblem& p) {
        emit storeProblem(QString::fromStdString(p.message), p.kind == state::StoreProblem::Kind::SetAside);
    });
    build();
    // A scanner connected when the program last ran is connected again, as
    // "Подключить" would; the chip shows how it goes.
    const auto scanner_config = devices::scanner::load_config();
    if (scanner_config.auto_connect && !scanner_config.port.empty()) {
        common::diag("SCANNER", "Подключение к " + scanner_config.port + " при запуске");
        station_->connect_scanner(scanner_config.port, scanner_config.baudrate);
    }
}

MainWindow::~MainWindow() {
    // The scanner's thread ends first: a code being printed still logs here.
    delete station_;
    state::set_problem_handler({});
    if (stop_) stop_->should_stop = true;
    join_worker();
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

    // Controls, in the order of the window's tables.
    result_text_ = new QLabel("Выберите файл PDF или папку с файлами PDF", this);
    result_text_->setObjectName("result_text");
    result_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_text_->setStyleSheet(QString("font-size: 16px; color: %1;").arg(shade::NEUTRAL));
    result_container_ = new QWidget(this);
    result_container_->setObjectName("result_container");
    result_lines_ = new QVBoxLayout(result_container_);
    result_lines_->setContentsMargins(0, 0, 0, 0);
    result_lines_->setSpacing(4);
    progress_bar_ = new QProgressBar(this);
    progress_bar_->setObjectName("progress_bar");
    progress_bar_->setRange(0, 1000);
    progress_bar_->setTextVisible(false);
    progress_bar_->setFixedWidth(400);
    progress_bar_->setFixedHeight(6);
    progress_bar_->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                         "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                                     .arg(shade::TRACK, shade::LINK));
    progress_bar_->hide();
    progress_spinner_ = new Spinner(this);
    progress_spinner_->setObjectName("progress_spinner");
    progress_spinner_->hide();
    progress_text_ = new QLabel(this);
    progress_text_->setObjectName("progress_text");
    progress_text_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(shade::SECONDARY));
    current_file_ = new QLabel(this);
    current_file_->setObjectName("current_file");
    current_file_->setStyleSheet(
        QString("font-size: 13px; font-weight: 600; color: %1;").arg(color(eco::BRAND_PRIMARY).name()));
    current_file_->setMaximumWidth(700);
    current_file_->hide();
    results_ = new ResultsView(this);
    connect(results_, &ResultsView::snackRequested, this, &MainWindow::show_snack);
    btn_ = filled_button("Выбрать PDF", "picture_as_pdf", color(eco::BRAND_ACCENT), color(eco::BRAND_ACCENT_TEXT), 10,
                         eco::BTN_HEIGHT, this);
    btn_->setObjectName("btn");
    btn_folder_ = filled_button("Выбрать папку", "folder_open", color(eco::BRAND_PRIMARY),
                                color(eco::BRAND_PRIMARY_TEXT), 10, eco::BTN_HEIGHT, this);
    btn_folder_->setObjectName("btn_folder");
    btn_compare_ = filled_button("Сравнить CSV", "compare_arrows", color(eco::BRAND_SECONDARY),
                                 color(eco::BRAND_SECONDARY_TEXT), 10, eco::BTN_HEIGHT, this);
    btn_compare_->setObjectName("btn_compare");
    stop_btn_ = filled_button("Остановить", "stop_circle", color(eco::STATUS_ERROR), color(shade::WHITE), 10,
                              eco::BTN_HEIGHT, this);
    stop_btn_->setObjectName("stop_btn");
    stop_btn_->hide();
    connect(btn_, &QPushButton::clicked, this, &MainWindow::select_and_process_pdf);
    connect(btn_folder_, &QPushButton::clicked, this, &MainWindow::select_and_process_folder);
    connect(btn_compare_, &QPushButton::clicked, this, &MainWindow::compare_csv_files);
    connect(stop_btn_, &QPushButton::clicked, this, &MainWindow::stop_processing);
    auto* open_shortcut = new QShortcut(QKeySequence::Open, this);
    connect(open_shortcut, &QShortcut::activated, this, &MainWindow::select_and_process_pdf);

    // The three chips.
    scanner_chip_ = new StatusChip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable,
                                   "Нажмите для настройки сканера", this);
    scanner_chip_->setObjectName("scanner_chip");
    connect(scanner_chip_, &StatusChip::clicked, this, &MainWindow::show_scanner_dialog);
    connect(station_, &ScanStation::scannerStatusChanged, scanner_chip_, &StatusChip::set_value);
    connect(station_, &ScanStation::printNotice, this, &MainWindow::show_snack);
    const settings::PrintConfig print_config = settings::load_print_config();
    station_->set_print_config(print_config);
    const auto print = format_print_value(print_config);
    print_chip_ = new StatusChip("🖨", "Печать дубля:", print.first, print.second, StatusChip::Kind::Clickable,
                                 "Нажмите для настройки печати дубля", this);
    print_chip_->setObjectName("print_chip");
    connect(print_chip_, &StatusChip::clicked, this, &MainWindow::show_print_dialog);
    codes_chip_ = new StatusChip("📊", "Распознано:", "0 кодов", color(eco::BRAND_ACCENT), StatusChip::Kind::Plain, {}, this);
    codes_chip_->setObjectName("codes_chip");
    refresh_counter_chip();

    // Layout: header, status strip, banner, work area, codes card, footer.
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
    page->addWidget(build_status_strip(scanner_chip_, print_chip_, codes_chip_, this));
    page->addWidget(build_banner_slot(desktop_, this));

    auto* work = card(this);
    auto* w = new QVBoxLayout(work);
    w->setContentsMargins(20, 16, 20, 16);
    w->setSpacing(8);
    auto* hint_row = new QHBoxLayout;
    hint_row->addWidget(result_text_);
    hint_row->addStretch();
    w->addLayout(hint_row);
    w->addWidget(result_container_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btn_, btn_folder_, btn_compare_}) buttons->addWidget(b);
    buttons->addStretch();
    w->addLayout(buttons);
    auto* file_row = new QHBoxLayout;
    file_row->addStretch();
    file_row->addWidget(current_file_);
    file_row->addStretch();
    w->addLayout(file_row);
    auto* stop_row = new QHBoxLayout;
    stop_row->addStretch();
    stop_row->addWidget(stop_btn_);
    stop_row->addWidget(progress_spinner_);
    stop_row->addWidget(progress_text_);
    stop_row->addStretch();
    w->addLayout(stop_row);
    // The bar stands under the buttons, where the eye already is.
    auto* bar_row = new QHBoxLayout;
    bar_row->addStretch();
    bar_row->addWidget(progress_bar_);
    bar_row->addStretch();
    w->addLayout(bar_row);
    w->addWidget(results_->search_panel());
    auto* work_box = new QVBoxLayout;
    work_box->setContentsMargins(16, 12, 16, 0);
    work_box->addWidget(work);
    page->addLayout(work_box);

    auto* codes_card = card(this);
    auto* c = new QVBoxLayout(codes_card);
    c->setContentsMargins(12, 12, 12, 8);
    c->addWidget(results_->list_panel(), 1);
    auto* codes_box = new QVBoxLayout;
    codes_box->setContentsMargins(16, 10, 16, 10);
    codes_box->addWidget(codes_card);
    page->addLayout(codes_box, 1);
    page->addWidget(build_footer(desktop_, this));
}

void MainWindow::set_jobs(int jobs) { settings_.jobs = jobs; }
void MainWindow::set_exports_base(const QString& folder) { results_->set_exports_base(folder); }
void MainWindow::set_templates_dir(const QString& folder) { templates_dir_ = folder; }

// ---- scanner and duplicate print -------------------------------------------------------------

void MainWindow::show_scanner_dialog() {
    if (scanner_dialog_ && scanner_dialog_->isVisible()) return scanner_dialog_->raise();
    scanner_dialog_ = new ScannerDialog(*station_, this);
    scanner_dialog_->setAttribute(Qt::WA_DeleteOnClose);
    scanner_dialog_->open();
}

void MainWindow::show_print_dialog() {
    if (print_dialog_ && print_dialog_->isVisible()) return print_dialog_->raise();
    print_dialog_ = new PrintDialog(desktop_, templates_dir_.toStdString(), this);
    print_dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(print_dialog_, &PrintDialog::configSaved, this, &MainWindow::on_print_config_saved);
    print_dialog_->open();
}

void MainWindow::on_print_config_saved(const settings::PrintConfig& config) {
    station_->set_print_config(config);
    const auto [text, colour] = format_print_value(config);
    print_chip_->set_value(text, colour);
    safe_update();
}

// ---- result lines ---------------------------------------------------------------------------

void MainWindow::clear_result_lines() { clear_layout(result_lines_); }

QLabel* MainWindow::add_result_line(const QString& text, int size, const QString& colour, bool bold) {
    auto* l = new QLabel(text, result_container_);
    l->setObjectName("result_line");
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(QString("font-size: %1px; color: %2; %3").arg(size).arg(colour).arg(bold ? "font-weight: bold;" : ""));
    result_lines_->addWidget(l);
    return l;
}

void MainWindow::show_only_line(const QString& text, int size, const QString& colour, bool bold) {
    clear_result_lines();
    add_result_line(text, size, colour, bold);
}

void MainWindow::show_lines(const std::vector<runs::ResultLine>& lines,
                            const std::function<QWidget*(const runs::ResultLine&)>& beside) {
    clear_result_lines();
    for (const auto& line : lines) {
        const Look look = look_of(line);
        QLabel* label = add_result_line(QString::fromStdString(line.text), look.size, look.colour, look.bold);
        if (QWidget* extra = beside ? beside(line) : nullptr) add_line_row(label, extra);
    }
}

// Puts `beside` at the end of the line `line` (the last one added).
void MainWindow::add_line_row(QLabel* line, QWidget* beside) {
    auto* row = new QWidget(result_container_);
    row->setObjectName("result_row");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    result_lines_->removeWidget(line);
    line->setParent(row);
    h->addWidget(line, 1);
    beside->setParent(row);
    h->addWidget(beside, 0, Qt::AlignTop);
    result_lines_->addWidget(row);
    // Moved widgets are hidden until shown; a layout would only show them
    // on a later turn of the event loop.
    line->show();
    beside->show();
    if (result_container_->isVisible()) row->show();
}

QWidget* MainWindow::short_pages_link(std::size_t file) {
    auto* link = text_button("Показать", color(shade::LINK));
    link->setObjectName("show_unread");
    link->setToolTip("Открыть эти страницы с отмеченными кодами");
    connect(link, &QPushButton::clicked, this, [this, file] { show_short_pages(file); });
    return link;
}

// A PDF run puts its link at the end of the short-pages notice; a folder run
// names each file with short pages on a line of its own, with its link.
void MainWindow::add_short_pages_links(const runs::ExtractionSummary& s) {
    short_files_.clear();
    for (const auto& f : s.files)
        if (!f.short_page_marks.empty()) short_files_.push_back(f);
    if (s.kind != runs::RunKind::Folder) return;
    for (std::size_t i = 0; i < short_files_.size(); ++i) {
        const auto& f = short_files_[i];
        const std::string notice = !f.short_pages_notice.empty()
                                       ? f.short_pages_notice
                                       : "⚠️ На " + std::to_string(f.short_page_marks.size()) +
                                             " стр. распознано меньше ожидаемого.";
        const Look look = look_of({LineRole::Notice, {}});
        QLabel* label = add_result_line(file_name(f.pdf) + ": " + QString::fromStdString(notice), look.size,
                                        look.colour, look.bold);
        add_line_row(label, short_pages_link(i));
    }
}

void MainWindow::show_short_pages(std::size_t file) {
    if (file >= short_files_.size()) return;
    const auto& f = short_files_[file];
    const QString pdf = QString::fromStdString(f.pdf);
    if (viewer_) {
        if (viewer_pdf_ == pdf) {
            viewer_->raise();
            viewer_->activateWindow();
            return;
        }
        viewer_->close();  // deletes itself
    }
    viewer_ = new UnreadPagesViewer(pdf, f.short_page_marks, desktop_, this);
    viewer_pdf_ = pdf;
    viewer_->show();
}

void MainWindow::add_open_folder_button(const std::string& csv) {
    auto* open = text_button("📁 " + file_name(csv), color(shade::LINK), result_container_);
    open->setObjectName("open_folder");
    const QString folder = QFileInfo(QString::fromStdString(csv)).absolutePath();
    connect(open, &QPushButton::clicked, this, [this, folder] {
        QString err;
        if (!desktop_.open_path(folder, &err)) common::diag({}, "Ошибка открытия папки: " + err.toStdString());
    });
    result_lines_->addWidget(open, 0, Qt::AlignLeft);
}

void MainWindow::safe_update() {
    if (!closed_) update();
}

void MainWindow::show_snack(const QString& text, const QColor& background) { snack(text, background, 3000); }

void MainWindow::snack(const QString& text, const QColor& background, int duration_ms) {
    auto* label = new QLabel(text, this);
    label->setObjectName("snack");
    label->setStyleSheet(QString("background: %1; color: %2; padding: 10px 16px; border-radius: 6px;")
                             .arg(background.name(), shade::WHITE));
    label->adjustSize();
    const int widest = std::max(200, width() - 80);
    if (label->width() > widest) {  // a long message wraps inside the window
        label->setWordWrap(true);
        label->resize(widest, label->heightForWidth(widest));
    }
    label->move((width() - label->width()) / 2, height() - label->height() - 60);
    label->show();
    label->raise();
    QTimer::singleShot(duration_ms, label, &QObject::deleteLater);
}

void MainWindow::show_store_problem(const QString& message, bool warning) {
    snack((warning ? "⚠️ " : "❌ ") + message, color(warning ? eco::STATUS_WARNING : eco::STATUS_ERROR), 10000);
}

void MainWindow::show_settings_dialog() {
    auto* dialog = new SettingsDialog(desktop_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A restored record brings its own figures.
    connect(dialog, &SettingsDialog::restored, this, &MainWindow::refresh_counter_chip);
    dialog->open();
}

void MainWindow::refresh_counter_chip() {
    long long n = 0;
    try {
        const auto counters = telemetry::get_counters();
        if (counters.contains("codes_recognized_total") && counters["codes_recognized_total"].is_number_integer())
            n = counters["codes_recognized_total"].get<long long>();
    } catch (const std::exception& e) {
        common::diag("ERROR", std::string("Не удалось прочитать счётчики: ") + e.what());
    }
    codes_chip_->set_value(format_count(n) + " кодов", color(eco::BRAND_ACCENT));
}

// Counting never costs a run: its CSV is already written, and a record that
// cannot be raised is logged while the results still show.
void MainWindow::count_codes(long long codes, const char* source) {
    if (codes > 0) {
        try {
            telemetry::increment_pdf_codes(codes, 1, source);
        } catch (const std::exception& e) {
            common::diag("ERROR", std::string("Не удалось обновить счётчики: ") + e.what());
        }
        refresh_counter_chip();
    }
    if (telemetry_) telemetry_->notify_scan_finished(codes, 1, source);
}

// ---- progress ------------------------------------------------------------------------------------

void MainWindow::update_progress(int done, int total, const QString& mode, int codes_count) {
    progress_bar_->setValue(total > 0 ? static_cast<int>(1000.0 * done / total) : 0);
    QString line = QString("%1 / %2 стр.").arg(done).arg(total);
    if (!mode.isEmpty()) line += " · " + mode;
    if (codes_count > 0) line += QString(" · кодов %1").arg(codes_count);
    progress_text_->setText(line);
    emit progress(line);
    safe_update();
}

void MainWindow::update_folder_progress(int done, int total, int file_idx, int file_count, long long codes_count,
                                        const QString& name) {
    const double page_part = total > 0 ? static_cast<double>(done) / total : 0.0;
    const double overall = file_count > 0 ? std::clamp(((file_idx - 1) + page_part) / file_count, 0.0, 1.0) : 0.0;
    progress_bar_->setValue(static_cast<int>(overall * 1000));
    if (!name.isEmpty()) {
        current_file_->setText("📄 " + name);
        current_file_->show();
    } else {
        current_file_->clear();
        current_file_->hide();
    }
    QString line = QString("Файл %1 из %2 · %3/%4 стр.").arg(file_idx).arg(file_count).arg(done).arg(total);
    if (codes_count > 0) line += QString(" · всего кодов %1").arg(codes_count);
    progress_text_->setText(line);
    emit progress(line);
    safe_update();
}

void MainWindow::on_page_done(const runs::PageProgress& p) {
    if (!running_ || comparing_) return;
    if (kind_ == runs::RunKind::Pdf) {
        update_progress(p.done, p.total, QString::fromStdString(p.mode), p.codes_in_file);
    } else {
        update_folder_progress(p.done, p.total, p.file_index, p.file_count, p.codes_before + p.codes_in_file,
                               file_name(p.file));
    }
}

// ---- buttons and stop --------------------------------------------------------------------------

void MainWindow::set_busy(bool busy) {
    running_ = busy;
    for (auto* b : {btn_, btn_folder_, btn_compare_}) b->setEnabled(!busy);
}

void MainWindow::show_stop_button() {
    stop_btn_->set_label("Остановить");
    stop_btn_->setEnabled(true);
    stop_btn_->show();
}

void MainWindow::hide_stop_button() {
    stop_btn_->hide();
    stop_btn_->setEnabled(true);
    stop_btn_->set_label("Остановить");
}

void MainWindow::stop_processing() {
    if (stop_) stop_->should_stop = true;
    stop_btn_->set_label("Останавливаю…");
    stop_btn_->setEnabled(false);
    safe_update();
}

// ---- choosing ------------------------------------------------------------------------------------

void MainWindow::select_and_process_pdf() {
    if (running_) return;
    const auto path = desktop_.choose_pdf(this);
    if (!path) {
        show_only_line("Файл не выбран.", 16, shade::NEUTRAL);
        progress_text_->clear();
        results_->clear_list();
        return;
    }
    common::diag("PDF", "Выбран файл: " + path->toStdString());
    process_pdf(*path);
}

void MainWindow::select_and_process_folder() {
    if (running_) return;
    const auto path = desktop_.choose_folder(this);
    if (!path) {
        show_only_line("Папка не выбрана.", 16, shade::NEUTRAL);
        progress_text_->clear();
        results_->clear_list();
        return;
    }
    process_folder(*path);
}

void MainWindow::process_pdf(const QString& path) {
    if (running_) return;
    start_extraction(runs::RunKind::Pdf, path, {});
}

void MainWindow::process_folder(const QString& path) {
    if (running_) return;
    QStringList pdfs;
    for (const auto& p : recognition::get_pdf_files_in_folder(path.toStdString())) pdfs << QString::fromStdString(p);
    if (pdfs.isEmpty()) {
        runs::ExtractionSummary none;
        none.kind = runs::RunKind::Folder;
        none.path = path.toStdString();
        show_lines(runs::summary_lines(none, runs::Face::Window));
        results_->clear_list();
        return;
    }
    start_extraction(runs::RunKind::Folder, path, pdfs);
}

void MainWindow::open_dropped(const QList<QUrl>& urls) {
    if (running_) return;
    QStringList pdfs;
    QString folder;
    for (const QUrl& url : urls) {
        const QFileInfo info(url.toLocalFile());
        if (info.isDir()) folder = info.absoluteFilePath();
        if (info.isFile() && info.suffix().compare("pdf", Qt::CaseInsensitive) == 0) pdfs << info.absoluteFilePath();
    }
    if (!folder.isEmpty()) {
        process_folder(folder);
    } else if (pdfs.size() == 1) {
        process_pdf(pdfs.front());
    } else if (pdfs.size() > 1) {
        pdfs.sort();
        start_extraction(runs::RunKind::Folder, QFileInfo(pdfs.front()).absolutePath(), pdfs);
    }
}

// ---- runs ------------------------------------------------------------------------------------------

void MainWindow::start_worker(std::function<void()> work) {
    join_worker();
    worker_ = std::thread(std::move(work));
}

void MainWindow::join_worker() {
    if (worker_.joinable()) worker_.join();
}

void MainWindow::start_extraction(runs::RunKind kind, const QString& path, const QStringList& pdfs) {
    kind_ = kind;
    set_busy(true);
    stop_ = std::make_shared<recognition::ProcessingState>();
    folder_files_with_codes_ = 0;
    folder_codes_ = 0;
    // The last run's short pages go with its lines; its open viewer may stay.
    short_files_.clear();
    for (auto* link : result_container_->findChildren<QPushButton*>("show_unread")) link->hide();
    // The previous run's results leave the view before this run begins.
    results_->clear_results();
    progress_bar_->setValue(0);
    progress_bar_->show();
    progress_spinner_->show();
    show_stop_button();
    if (kind == runs::RunKind::Pdf) {
        progress_text_->setText("Инициализация...");
        current_file_->setText("📄 " + file_name(path));
        current_file_->show();
        result_text_->clear();
    } else {
        clear_result_lines();
    }
    emit runStarted(path);
    safe_update();

    std::vector<std::string> files;
    for (const auto& p : pdfs) files.push_back(p.toStdString());
    start_worker([this, kind, pdf = path.toStdString(), files = std::move(files), stop = stop_,
                  settings = settings_]() mutable {
        try {
            runs::ExtractionSummary s;
            if (kind == runs::RunKind::Pdf) {
                s = runs::PdfRun(pdf, settings).run(*channel_, stop, *log_);
            } else {
                s = runs::FolderRun(pdf, std::move(files), settings).run(*channel_, stop, *log_);
            }
            emit channel_->extractionEnded(std::make_shared<const runs::ExtractionSummary>(std::move(s)));
        } catch (const std::exception& e) {
            emit channel_->runFailed(QString::fromUtf8(e.what()));
        }
    });
}

void MainWindow::on_file_done(const runs::FileResult& file, const AnalyzerSnapshot& results) {
    if (kind_ != runs::RunKind::Folder || file.csv_path.empty()) return;
    // A folder run counts each file with codes as it ends, and shows its newest codes.
    const auto n = static_cast<long long>(file.code_count);
    ++folder_files_with_codes_;
    folder_codes_ += n;
    count_codes(n, "folder");
    show_lines({runs::folder_progress_line(folder_files_with_codes_, folder_codes_)});
    results_->show_results(results, true);
    safe_update();
}

void MainWindow::on_extraction_ended(const ExtractionResult& summary) {
    join_worker();
    if (!summary) return;
    const runs::ExtractionSummary& s = *summary;
    if (s.kind == runs::RunKind::Pdf && !s.files.empty()) {
        const runs::FileResult& f = s.files.front();
        if (!f.failure) count_codes(static_cast<long long>(f.code_count), "pdf");
    }
    const auto lines = runs::summary_lines(s, runs::Face::Window);
    const bool marked = s.kind == runs::RunKind::Pdf && !s.files.empty() && !s.files.front().short_page_marks.empty();
    show_lines(lines, [this, marked](const runs::ResultLine& line) -> QWidget* {
        return marked && line.role == LineRole::Notice ? short_pages_link(0) : nullptr;
    });
    add_short_pages_links(s);
    const bool success = !lines.empty() && lines.front().role == LineRole::Success;
    if (s.kind == runs::RunKind::Pdf && success) add_open_folder_button(s.files.front().csv_path);
    if (success && s.results) {
        results_->show_results(s.results);
    } else {
        // Nothing to list; what earlier files of a folder found stays searchable.
        results_->set_results(s.results);
        results_->clear_list();
    }
    finish_run();
    emit runFinished(summary);
}

void MainWindow::on_run_failed(const QString& error) {
    join_worker();
    if (comparing_) {
        comparing_ = false;
        common::diag("ERROR", "Ошибка при сравнении CSV: " + error.toStdString());
        show_only_line("Ошибка: " + error, 14, shade::FAILURE);
        progress_spinner_->hide();
        progress_text_->clear();
        set_busy(false);
        safe_update();
        return;
    }
    show_only_line("❌ Ошибка: " + error, 14, shade::FAILURE);
    results_->clear_list();
    finish_run();
}

void MainWindow::finish_run() {
    progress_bar_->hide();
    progress_spinner_->hide();
    progress_text_->clear();
    current_file_->hide();
    hide_stop_button();
    set_busy(false);
    safe_update();
}

// ---- comparison ----------------------------------------------------------------------------------

void MainWindow::compare_csv_files() {
    if (running_) return;
    const QStringList picked = desktop_.choose_csv_files(this);
    std::vector<std::string> paths;
    for (const auto& p : picked) paths.push_back(p.toStdString());
    if (paths.size() < 2) {
        runs::ComparisonSummary too_few;
        too_few.files = paths;
        show_lines(runs::comparison_lines(too_few));
        safe_update();
        return;
    }
    comparing_ = true;
    set_busy(true);
    progress_spinner_->show();
    progress_text_->setText(QString("Сравнение %1 файлов…").arg(paths.size()));
    emit progress(progress_text_->text());
    safe_update();
    start_worker([this, paths = std::move(paths)]() mutable {
        try {
            auto s = runs::ComparisonRun(std::move(paths)).run(*log_);
            emit channel_->comparisonEnded(std::make_shared<const runs::ComparisonSummary>(std::move(s)));
        } catch (const std::exception& e) {
            emit channel_->runFailed(QString::fromUtf8(e.what()));
        }
    });
}

void MainWindow::on_comparison_ended(const ComparisonResult& summary) {
    join_worker();
    comparing_ = false;
    progress_spinner_->hide();
    progress_text_->clear();
    set_busy(false);
    if (summary) show_comparison(*summary);
    safe_update();
    emit comparisonFinished(summary);
}

void MainWindow::show_comparison(const runs::ComparisonSummary& summary) {
    const auto lines = runs::comparison_lines(summary);
    if (lines.empty()) return;
    clear_result_lines();
    const Look head = look_of(lines.front());
    add_result_line(QString::fromStdString(lines.front().text), head.size, head.colour, head.bold);
    results_->clear_list();
    const auto figure = [this](const QString& text, int size, const QString& colour, bool bold) {
        auto* l = new QLabel(text);
        l->setObjectName("figure");
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setStyleSheet(QString("font-size: %1px; color: %2; %3 padding: 3px 0;")
                             .arg(size)
                             .arg(colour)
                             .arg(bold ? "font-weight: bold;" : ""));
        results_->add_to_list(l);
    };
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Look look = figure_look(lines[i]);
        figure(QString::fromStdString(lines[i].text), look.size, look.colour, look.bold);
    }
    auto* divider = new QWidget;
    divider->setFixedHeight(12);
    divider->setStyleSheet(QString("border-bottom: 1px solid %1;").arg(shade::DIVIDER));
    results_->add_to_list(divider);
    figure("Файл отчета:", 11, shade::SECONDARY, false);
    const QString report = QString::fromStdString(summary.result.report_path);
    figure(file_name(report), 11, shade::LINK, true);
    auto* open = filled_button("📄 Открыть отчет", {}, color(shade::LINK), color(shade::WHITE), 8, 40);
    open->setObjectName("open_report");
    open->setFixedWidth(180);
    connect(open, &QPushButton::clicked, this, [this, report] {
        QString err;
        if (!desktop_.open_path(report, &err)) common::diag("ERROR", "Ошибка при открытии отчета: " + err.toStdString());
    });
    results_->add_to_list(open);
    if (!report.isEmpty()) common::diag("CSV", "Отчет сохранен: " + summary.result.report_path);
}

// ---- closing, dropping ---------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
    if (running_) {
        // The run ends after its current page and saves what it found; its
        // last reports are handled now, so nothing of it is lost.
        if (stop_) stop_->should_stop = true;
        join_worker();
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    }
    closed_ = true;
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!running_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    open_dropped(event->mimeData()->urls());
    event->acceptProposedAction();
}

}  // namespace orvalis::ui

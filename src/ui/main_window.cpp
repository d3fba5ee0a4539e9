#include "ui/main_window.hpp"

#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>
#include <iostream>

#include "analysis/comparison.hpp"
#include "devices/print_config.hpp"
#include "ecosystem/ecosystem.hpp"
#include "net/telemetry_client.hpp"
#include "recognition/codes_csv.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/desktop.hpp"
#include "ui/print_chip.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// A small turning arc: the busy sign beside the progress line.
class Spinner : public QWidget {
public:
    explicit Spinner(QWidget* parent) : QWidget(parent) {
        setFixedSize(20, 20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            angle_ = (angle_ + 30) % 360;
            update();
        });
    }

protected:
    void showEvent(QShowEvent*) override { timer_.start(80); }
    void hideEvent(QHideEvent*) override { timer_.stop(); }
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor("#007AFF"), 2.5));
        p.drawArc(QRectF(3, 3, 14, 14), -angle_ * 16, 270 * 16);
    }

private:
    QTimer timer_;
    int angle_ = 0;
};

QWidget* card(QWidget* parent) {
    auto* w = new QWidget(parent);
    w->setObjectName("card");
    w->setAttribute(Qt::WA_StyledBackground);
    w->setStyleSheet(QString("#card { background: %1; border-radius: 12px; }").arg(color(eco::SURFACE_CARD).name()));
    return w;
}

QString file_name(const QString& path) { return QFileInfo(path).fileName(); }

}  // namespace

// One extraction: the worker thread and what it leaves for the window.
struct MainWindow::Extraction {
    QString pdf;
    bool finished = false;
};

struct MainWindow::FolderRun {
    QStringList pdfs;
    int index = 0;  // the next file
    std::vector<std::pair<QString, long long>> processed_files;
    long long total_codes = 0;
};

MainWindow::MainWindow(net::TelemetryClient* telemetry, QWidget* parent)
    : QWidget(parent), telemetry_(telemetry) {
    build();
}

MainWindow::~MainWindow() {
    processing_state.should_stop = true;
    if (worker_.joinable()) worker_.join();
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
    result_text = new QLabel("Выберите файл PDF или папку с файлами PDF", this);
    result_text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    result_text->setStyleSheet("font-size: 16px; color: #333333;");
    result_container = new QWidget(this);
    result_lines_ = new QVBoxLayout(result_container);
    result_lines_->setContentsMargins(0, 0, 0, 0);
    result_lines_->setSpacing(4);
    progress_bar = new QProgressBar(this);
    progress_bar->setRange(0, 1000);
    progress_bar->setTextVisible(false);
    progress_bar->setFixedWidth(400);
    progress_bar->setFixedHeight(6);
    progress_bar->setStyleSheet("QProgressBar { background: #E5E5EA; border: none; border-radius: 3px; }"
                                "QProgressBar::chunk { background: #007AFF; border-radius: 3px; }");
    progress_bar->hide();
    progress_spinner = new Spinner(this);
    progress_spinner->hide();
    progress_text = new QLabel(this);
    progress_text->setStyleSheet("font-size: 12px; color: #666666;");
    current_file = new QLabel(this);
    current_file->setStyleSheet(
        QString("font-size: 13px; font-weight: 600; color: %1;").arg(color(eco::BRAND_PRIMARY).name()));
    current_file->setMaximumWidth(700);
    current_file->hide();
    results = new ResultsView(this);
    results->show_snack = [this](const QString& text, const QColor& bg) {
        auto* snack = new QLabel(text, this);
        snack->setStyleSheet(QString("background: %1; color: white; padding: 10px 16px; border-radius: 6px;").arg(bg.name()));
        snack->adjustSize();
        snack->move((width() - snack->width()) / 2, height() - snack->height() - 60);
        snack->show();
        snack->raise();
        QTimer::singleShot(3000, snack, &QObject::deleteLater);
    };
    results->safe_update = [this] { safe_update(); };
    btn = filled_button("Выбрать PDF", "picture_as_pdf", color(eco::BRAND_ACCENT), color(eco::BRAND_ACCENT_TEXT), 10,
                        eco::BTN_HEIGHT, this);
    btn_folder = filled_button("Выбрать папку", "folder_open", color(eco::BRAND_PRIMARY),
                               color(eco::BRAND_PRIMARY_TEXT), 10, eco::BTN_HEIGHT, this);
    btn_compare = filled_button("Сравнить CSV", "compare_arrows", color(eco::BRAND_SECONDARY),
                                color(eco::BRAND_SECONDARY_TEXT), 10, eco::BTN_HEIGHT, this);
    stop_btn = filled_button("Остановить", "stop_circle", color(eco::STATUS_ERROR), QColor("#FFFFFF"), 10,
                             eco::BTN_HEIGHT, this);
    stop_btn->hide();
    connect(btn, &QPushButton::clicked, this, [this] { select_and_process_pdf(); });
    connect(btn_folder, &QPushButton::clicked, this, [this] { select_and_process_folder(); });
    connect(btn_compare, &QPushButton::clicked, this, [this] { compare_csv_files(); });
    connect(stop_btn, &QPushButton::clicked, this, [this] { stop_processing(); });
    auto* open_shortcut = new QShortcut(QKeySequence::Open, this);
    connect(open_shortcut, &QShortcut::activated, this, [this] { select_and_process_pdf(); });

    // The three chips.
    scanner_chip = make_clickable_status_chip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), {}, {}, this);
    const auto print = format_print_value(devices::load_config());
    print_chip = make_clickable_status_chip("🖨", "Печать дубля:", print.first, print.second, {}, {}, this);
    codes_chip = make_clickable_status_chip("📊", "Распознано:", "0 кодов", color(eco::BRAND_ACCENT), {}, {}, this);
    refresh_counter_chip();

    // Layout: header, status strip, banner, work area, codes card, footer.
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(build_header([this] { show_tools_dialog(this); }, open_url(qstr(d.SUPPORT_CONTACT)), [] {}, this));
    page->addWidget(build_status_strip(scanner_chip, print_chip, codes_chip, this));
    page->addWidget(build_banner_slot(this));

    auto* work = card(this);
    auto* w = new QVBoxLayout(work);
    w->setContentsMargins(20, 16, 20, 16);
    w->setSpacing(8);
    auto* hint_row = new QHBoxLayout;
    hint_row->addWidget(result_text);
    hint_row->addStretch();
    w->addLayout(hint_row);
    w->addWidget(result_container);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    for (auto* b : {btn, btn_folder, btn_compare}) buttons->addWidget(b);
    buttons->addStretch();
    w->addLayout(buttons);
    auto* file_row = new QHBoxLayout;
    file_row->addStretch();
    file_row->addWidget(current_file);
    file_row->addStretch();
    w->addLayout(file_row);
    auto* stop_row = new QHBoxLayout;
    stop_row->addStretch();
    stop_row->addWidget(stop_btn);
    stop_row->addWidget(progress_spinner);
    stop_row->addWidget(progress_text);
    stop_row->addStretch();
    w->addLayout(stop_row);
    // The bar stands under the buttons, where the eye already is.
    auto* bar_row = new QHBoxLayout;
    bar_row->addStretch();
    bar_row->addWidget(progress_bar);
    bar_row->addStretch();
    w->addLayout(bar_row);
    w->addWidget(results->stats_text);
    w->addWidget(results->search_field);
    w->addWidget(results->suggestions_container);
    w->addWidget(results->filter_chips);
    auto* work_box = new QVBoxLayout;
    work_box->setContentsMargins(16, 12, 16, 0);
    work_box->addWidget(work);
    page->addLayout(work_box);

    auto* codes_card = card(this);
    auto* c = new QVBoxLayout(codes_card);
    c->setContentsMargins(12, 12, 12, 8);
    c->addWidget(results->codes_list, 1);
    c->addWidget(results->pager);
    auto* codes_box = new QVBoxLayout;
    codes_box->setContentsMargins(16, 10, 16, 10);
    codes_box->addWidget(codes_card);
    page->addLayout(codes_box, 1);
    page->addWidget(build_footer(this));
}

// ---- result lines ---------------------------------------------------------------------------

void MainWindow::clear_result_lines() {
    while (QLayoutItem* item = result_lines_->takeAt(0)) {
        if (item->widget()) item->widget()->deleteLater();
        delete item;
    }
}

QLabel* MainWindow::add_result_line(const QString& text, int size, const QString& colour, bool bold) {
    auto* l = new QLabel(text, result_container);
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

QStringList MainWindow::result_lines() const {
    QStringList lines;
    for (int i = 0; i < result_lines_->count(); ++i) {
        QWidget* w = result_lines_->itemAt(i)->widget();
        if (!w || w->property("deleting").toBool()) continue;
        if (auto* l = qobject_cast<QLabel*>(w)) lines << l->text();
        if (auto* b = qobject_cast<QPushButton*>(w)) lines << b->text();
    }
    return lines;
}

void MainWindow::safe_update() {
    if (!closed_) update();
}

// ---- progress ------------------------------------------------------------------------------------

bool MainWindow::ui_throttle_ready(bool force) {
    std::lock_guard lock(tick_mutex_);
    const auto now = std::chrono::steady_clock::now();
    if (force || now - last_tick_ >= std::chrono::duration<double>(UI_REFRESH_INTERVAL)) {
        last_tick_ = now;
        return true;
    }
    return false;
}

void MainWindow::update_progress(int done, int total, const QString& mode, int codes_count) {
    progress_bar->setValue(total ? done * 1000 / total : 0);
    QString text = QString("%1 / %2 стр.").arg(done).arg(total);
    if (!mode.isEmpty()) text += " · " + mode;
    if (codes_count > 0) text += QString(" · кодов %1").arg(codes_count);
    progress_text->setText(text);
}

void MainWindow::update_folder_progress(int done, int total, int file_idx, int file_count, long long codes_count,
                                        const QString& name) {
    const double fraction = ((file_idx - 1) + (total ? static_cast<double>(done) / total : 0.0)) / file_count;
    progress_bar->setValue(static_cast<int>(std::clamp(fraction, 0.0, 1.0) * 1000));
    current_file->setText(name.isEmpty() ? QString() : "📄 " + name);
    current_file->setVisible(!name.isEmpty());
    QString text = QString("Файл %1 из %2 · %3/%4 стр.").arg(file_idx).arg(file_count).arg(done).arg(total);
    if (codes_count > 0) text += QString(" · всего кодов %1").arg(codes_count);
    progress_text->setText(text);
}

void MainWindow::refresh_counter_chip() {
    try {
        const auto counters = telemetry::get_counters();
        long long n = 0;
        if (counters.contains("codes_recognized_total") && counters["codes_recognized_total"].is_number_integer())
            n = counters["codes_recognized_total"].get<long long>();
        set_chip_value(codes_chip, format_count(n) + " кодов", color(eco::BRAND_ACCENT));
    } catch (...) {
    }
}

// ---- runs ------------------------------------------------------------------------------------------

void MainWindow::set_busy(bool busy) {
    running_ = busy;
    for (auto* b : {btn, btn_folder, btn_compare}) b->setEnabled(!busy);
}

void MainWindow::show_stop_button() {
    stop_btn->findChild<QLabel*>("text")->setText("Остановить");
    stop_btn->setEnabled(true);
    stop_btn->show();
}

void MainWindow::hide_stop_button() {
    stop_btn->hide();
    stop_btn->setEnabled(true);
    stop_btn->findChild<QLabel*>("text")->setText("Остановить");
}

void MainWindow::stop_processing() {
    processing_state.should_stop = true;
    stop_btn->findChild<QLabel*>("text")->setText("Останавливаю…");
    stop_btn->setEnabled(false);
}

void MainWindow::start_run(const QString& first_file) {
    set_busy(true);
    progress_bar->setValue(0);
    progress_bar->show();
    progress_spinner->show();
    show_stop_button();
    processing_state.active = true;
    processing_state.should_stop = false;
    processing_state.clear_codes();
    if (!first_file.isEmpty()) {
        progress_text->setText("Инициализация...");
        current_file->setText("📄 " + file_name(first_file));
        current_file->show();
    }
}

void MainWindow::finish_run() {
    progress_bar->hide();
    progress_spinner->hide();
    progress_text->clear();
    current_file->hide();
    hide_stop_button();
    processing_state.active = false;
    processing_state.should_stop = false;
    set_busy(false);
}

void MainWindow::fail_run(const std::string& error) {
    show_only_line("❌ Ошибка: " + QString::fromStdString(error), 14, "#FF3B30");
    results->clear_list();
    finish_run();
}

void MainWindow::extract_async(const QString& pdf, recognition::ProgressCallback progress,
                               std::function<void(std::vector<std::string>, std::optional<std::string>)> done) {
    if (worker_.joinable()) worker_.join();
    extraction_ = std::make_shared<Extraction>();
    extraction_->pdf = pdf;
    auto extraction = extraction_;
    QPointer<MainWindow> self(this);
    worker_ = std::thread([this, self, extraction, pdf, progress = std::move(progress), done = std::move(done)] {
        std::vector<std::string> codes;
        std::optional<std::string> error;
        try {
            codes = recognition::extract_codes_from_pdf(pdf.toStdString(), progress, &processing_state, jobs);
        } catch (const std::exception& e) {
            error = e.what();
        }
        QMetaObject::invokeMethod(
            this,
            [self, extraction, codes = std::move(codes), error, done]() mutable {
                if (!self || extraction->finished) return;  // the window closed and saved what it had
                extraction->finished = true;
                done(std::move(codes), error);
            },
            Qt::QueuedConnection);
    });
}

void MainWindow::select_and_process_pdf() {
    if (running_) return;
    const auto path = desktop().choose_pdf(this);
    if (!path) {
        show_only_line("Файл не выбран.", 16, "#333333");
        progress_text->clear();
        results->clear_list();
        return;
    }
    std::cout << "[PDF] Выбран файл: " << path->toStdString() << std::endl;
    process_pdf(*path);
}

void MainWindow::select_and_process_folder() {
    if (running_) return;
    const auto path = desktop().choose_folder(this);
    if (!path) {
        show_only_line("Папка не выбрана.", 16, "#333333");
        progress_text->clear();
        results->clear_list();
        return;
    }
    process_folder(*path);
}

void MainWindow::process_pdf(const QString& path) {
    if (running_) return;
    start_run(path);
    results->clear_list();
    result_text->clear();
    analyzer = std::make_shared<analysis::CodeAnalyzer>();

    const auto progress = [this](int done, int total, const std::string& mode, int codes) {
        if (!ui_throttle_ready(done == total)) return;
        QMetaObject::invokeMethod(
            this, [=, this] { update_progress(done, total, QString::fromStdString(mode), codes); }, Qt::QueuedConnection);
    };
    extract_async(path, progress, [this, path](std::vector<std::string> codes, std::optional<std::string> error) {
        if (error) {
            fail_run(*error);
            return;
        }
        const auto n = static_cast<long long>(codes.size());
        if (n > 0) {
            telemetry::increment_pdf_codes(n, 1, "pdf");
            refresh_counter_chip();
        }
        if (telemetry_) telemetry_->notify_scan_finished(n, 1, "pdf");
        if (n == 0) {
            show_only_line("⚠ DataMatrix коды не найдены.", 16, "#FF3B30");
            results->clear_list();
            finish_run();
            return;
        }
        try {
            {
                std::lock_guard lock(processing_state.mutex);
                processing_state.current_codes = codes;
            }
            analyzer->add_batch(codes);
            const auto stats = analyzer->get_stats();
            std::cout << "[INFO] Кодов: " << stats.unique_codes << ", дублей: " << stats.duplicate_codes << std::endl;
            results->set_code_filter(std::make_shared<analysis::CodeFilter>(*analyzer));
            const QString csv = QString::fromStdString(recognition::save_codes_to_csv(path.toStdString(), codes));
            if (!analyzer->duplicates.empty()) {
                const std::string report = analysis::duplicates_report_path(csv.toStdString());
                if (analyzer->export_duplicates_report(report))
                    std::cout << "[INFO] Отчет о дублях: " << report << std::endl;
            }
            clear_result_lines();
            add_result_line(QString("✓ Найдено %1 уникальных кодов").arg(stats.unique_codes), 16, "#34C759", true);
            add_result_line(QString("⚠️ Дублей: %1 (%2 повторений)").arg(stats.duplicate_codes).arg(stats.duplicate_occurrences),
                            12, "#666666");
            if (const auto notice = recognition::short_pages_notice(processing_state); !notice.empty())
                add_result_line(QString::fromStdString(notice), 12, color(eco::STATUS_WARNING).name());
            auto* open = text_button("📁 " + file_name(csv), QColor("#007AFF"), result_container);
            open->setObjectName("open_folder");
            const QString folder = QFileInfo(csv).absolutePath();
            connect(open, &QPushButton::clicked, this, [folder] {
                QString err;
                if (!desktop().open_path(folder, &err))
                    std::cout << "Ошибка открытия папки: " << err.toStdString() << std::endl;
            });
            result_lines_->addWidget(open, 0, Qt::AlignLeft);
            results->update_search_results();
        } catch (const std::exception& e) {
            fail_run(e.what());
            return;
        }
        finish_run();
    });
}

void MainWindow::process_folder(const QString& path) {
    if (running_) return;
    QStringList pdfs;
    for (const auto& p : recognition::get_pdf_files_in_folder(path.toStdString())) pdfs << QString::fromStdString(p);
    if (pdfs.isEmpty()) {
        show_only_line("⚠ В папке нет PDF файлов.", 16, "#FF3B30");
        results->clear_list();
        return;
    }
    auto run = std::make_shared<FolderRun>();
    run->pdfs = pdfs;
    run_folder(run);
}

void MainWindow::run_folder(std::shared_ptr<FolderRun> run) {
    start_run({});
    results->clear_list();
    clear_result_lines();
    analyzer = std::make_shared<analysis::CodeAnalyzer>();
    folder_step(run);
}

void MainWindow::folder_step(std::shared_ptr<FolderRun> run) {
    const int count = run->pdfs.size();
    const auto summary = [this, run] {
        progress_bar->hide();
        progress_spinner->hide();
        hide_stop_button();
        if (run->processed_files.empty()) {
            show_only_line("⚠ Коды не найдены ни в одном файле.", 16, "#FF3B30");
            results->clear_list();
        } else {
            show_only_line(QString("✓ Найдено %1 кодов в %2 файлах").arg(run->total_codes).arg(run->processed_files.size()),
                           14, "#34C759", true);
            results->update_search_results();
        }
        finish_run();
    };
    if (run->index >= count) {
        summary();
        return;
    }
    const int i = run->index + 1;
    if (processing_state.should_stop) {
        std::cout << "[STOP] Остановлено на файле " << i << "/" << count << std::endl;
        summary();
        return;
    }
    const QString pdf = run->pdfs[run->index];
    const QString name = file_name(pdf);
    std::cout << "\n[FOLDER] Обработка " << i << "/" << count << ": " << name.toStdString() << std::endl;
    const long long codes_before = run->total_codes;
    const auto progress = [this, i, count, name, codes_before](int done, int total, const std::string&, int codes) {
        if (!ui_throttle_ready(done == total)) return;
        QMetaObject::invokeMethod(
            this, [=, this] { update_folder_progress(done, total, i, count, codes_before + codes, name); },
            Qt::QueuedConnection);
    };
    extract_async(pdf, progress, [this, run, pdf, name](std::vector<std::string> codes, std::optional<std::string> error) {
        if (error) {
            fail_run(*error);
            return;
        }
        ++run->index;
        if (!codes.empty()) {
            try {
                const std::string csv = recognition::save_codes_to_csv(pdf.toStdString(), codes);
                std::cout << "[SAVED] CSV сохранен: " << csv << std::endl;
            } catch (const std::exception& e) {
                fail_run(e.what());
                return;
            }
            const auto n = static_cast<long long>(codes.size());
            run->processed_files.emplace_back(name, n);
            run->total_codes += n;
            {
                std::lock_guard lock(processing_state.mutex);
                processing_state.current_codes = codes;
            }
            telemetry::increment_pdf_codes(n, 1, "folder");
            refresh_counter_chip();
            if (telemetry_) telemetry_->notify_scan_finished(n, 1, "folder");
            analyzer->add_batch(codes, name.toStdString());
            results->set_code_filter(std::make_shared<analysis::CodeFilter>(*analyzer));
            show_only_line(QString("⏳ Обработано %1 файлов, найдено %2 кодов")
                               .arg(run->processed_files.size())
                               .arg(run->total_codes),
                           13, "#666666");
            results->update_search_results(true);
        }
        folder_step(run);
    });
}

// ---- comparison ----------------------------------------------------------------------------------

void MainWindow::compare_csv_files() {
    const QStringList picked = desktop().choose_csv_files(this);
    if (picked.size() < 2) {
        show_only_line("Нужно выбрать минимум 2 файла.", 14, "#FF9500");
        return;
    }
    std::vector<std::string> paths;
    for (const auto& p : picked) paths.push_back(p.toStdString());
    const auto r = analysis::compare_code_files(paths);
    const auto& s = r.stats;
    show_only_line(QString("✓ Анализ завершен: %1 файлов, %2 дублей между файлами")
                       .arg(s.files_loaded)
                       .arg(s.cross_file_duplicates),
                   14, "#34C759", true);
    results->clear_list();
    const auto figure = [this](const QString& text, int size, const QString& colour, bool bold) {
        auto* l = new QLabel(text);
        l->setObjectName("figure");
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        l->setStyleSheet(QString("font-size: %1px; color: %2; %3 padding: 3px 0;")
                             .arg(size)
                             .arg(colour)
                             .arg(bold ? "font-weight: bold;" : ""));
        results->add_to_list(l);
    };
    figure(QString("Всего кодов: %1").arg(s.total_codes), 14, "#333333", false);
    figure(QString("Уникальных: %1").arg(s.unique_codes), 14, "#333333", false);
    figure(QString("Дубли между файлами: %1").arg(s.cross_file_duplicates), 14, "#FF9500", true);
    figure("Процент дублей: " + QString::fromStdString(s.duplicate_rate), 27, "#333333", true);
    auto* divider = new QWidget;
    divider->setFixedHeight(12);
    divider->setStyleSheet("border-bottom: 1px solid #EEEEEE;");
    results->add_to_list(divider);
    figure("Файл отчета:", 11, "#666666", false);
    const QString report = QString::fromStdString(r.report_path);
    figure(file_name(report), 11, "#007AFF", true);
    auto* open = filled_button("📄 Открыть отчет", {}, QColor("#007AFF"), QColor("#FFFFFF"), 8, 40);
    open->setObjectName("open_report");
    open->setFixedWidth(180);
    connect(open, &QPushButton::clicked, this, [report] {
        QString err;
        if (!desktop().open_path(report, &err))
            std::cout << "[ERROR] Ошибка при открытии отчета: " << err.toStdString() << std::endl;
    });
    results->add_to_list(open);
    if (!report.isEmpty()) std::cout << "[CSV] Отчет сохранен: " << r.report_path << std::endl;
}

// ---- closing, dropping ---------------------------------------------------------------------------

void MainWindow::closeEvent(QCloseEvent* event) {
    closed_ = true;
    if (running_ && extraction_) {
        // The worker ends after its page; the codes found so far are kept.
        processing_state.should_stop = true;
        if (worker_.joinable()) worker_.join();
        if (!extraction_->finished) {
            extraction_->finished = true;
            const auto codes = processing_state.current_codes_copy();
            if (!codes.empty()) {
                try {
                    const std::string csv = recognition::save_codes_to_csv(extraction_->pdf.toStdString(), codes);
                    std::cout << "[SAVED] CSV сохранен: " << csv << " (" << codes.size() << " кодов)" << std::endl;
                } catch (const std::exception& e) {
                    std::cout << "[ERROR] " << e.what() << std::endl;
                }
            }
        }
    }
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    if (!running_ && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    open_dropped(event->mimeData()->urls());
    event->acceptProposedAction();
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
        auto run = std::make_shared<FolderRun>();
        run->pdfs = pdfs;
        run_folder(run);
    }
}

}  // namespace orvalis::ui

/*
 * Creates the progress widgets once and afterwards only changes their values, texts and
 * visibility. For an extraction, start_pdf or start_folder shows them, the two page methods move
 * the bar and word the line, and finish hides them and readies the stop button again. A comparison
 * takes start_busy and finish_busy, which leave the bar and the button alone. The panel stops
 * nothing itself: a click changes the button and emits stopRequested for whoever is connected.
 */
#include "ui/progress_panel.hpp"

#include "runs/result_lines.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>
#include <algorithm>

#include "ecosystem/ecosystem.hpp"
#include "runs/result_lines.hpp"
#include "ui/icon_button.hpp"
#include "ui/spinner.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// `widgets` in the middle of a row of their own.
QHBoxLayout* centred(std::initializer_list<QWidget*> widgets) {
    auto* row = new QHBoxLayout;
    row->addStretch();
    for (QWidget* w : widgets) row->addWidget(w);
    row->addStretch();
    return row;
}

}  // namespace

ProgressPanel::ProgressPanel(QWidget* parent) : QWidget(parent) {
    setObjectName("progress_panel");
    bar_ = new QProgressBar(this);
    bar_->setObjectName("progress_bar");
    // Thousandths, not pages: both page methods scale their share to 1000, so this range and those
    // factors must change together.
    bar_->setRange(0, 1000);
    bar_->setTextVisible(false);
    bar_->setFixedWidth(400);
    bar_->setFixedHeight(6);
    bar_->setStyleSheet(QString("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                                "QProgressBar::chunk { background: %2; border-radius: 3px; }")
                            .arg(shade::TRACK, shade::LINK));
    bar_->hide();
    spinner_ = new Spinner(this);
    spinner_->setObjectName("progress_spinner");
    spinner_->hide();
    text_ = new QLabel(this);
    text_->setObjectName("progress_text");
    text_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(shade::SECONDARY));
    current_file_ = new QLabel(this);
    current_file_->setObjectName("current_file");
    current_file_->setStyleSheet(
        QString("font-size: 13px; font-weight: 600; color: %1;").arg(color(eco::BRAND_PRIMARY).name()));
    current_file_->setMaximumWidth(700);
    current_file_->hide();
    stop_ = filled_button("Остановить", "stop_circle", color(eco::STATUS_ERROR), color(shade::WHITE), 10,
                          eco::BTN_HEIGHT, this);
    stop_->setObjectName("stop_btn");
    stop_->hide();
    connect(stop_, &QPushButton::clicked, this, [this] {
        // The button is disabled before the signal goes out, so it cannot emit a second request
        // until start_folder or finish enables it again.
        show_stopping();
        emit stopRequested();
    });

    // The file, then the stop button with the line; the bar stands under
    // them, where the eye already is.
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(8);
    rows->addLayout(centred({current_file_}));
    rows->addLayout(centred({stop_, spinner_, text_}));
    rows->addLayout(centred({bar_}));
}

QString ProgressPanel::text() const { return text_->text(); }

// Enables the button because an earlier show_stopping leaves it disabled. The line and the file
// name are not touched here: start_pdf sets them on top of this, a folder run gets them from
// show_folder_pages.
void ProgressPanel::start_folder() {
    bar_->setValue(0);
    bar_->show();
    spinner_->show();
    stop_->set_label("Остановить");
    stop_->setEnabled(true);
    stop_->show();
}

void ProgressPanel::start_pdf(const QString& file_name) {
    start_folder();
    text_->setText("Инициализация...");
    current_file_->setText("📄 " + file_name);
    current_file_->show();
}

void ProgressPanel::start_busy(const QString& line) {
    spinner_->show();
    text_->setText(line);
}

QString ProgressPanel::show_pages(int done, int total, const QString& mode, int codes_count) {
    // The factor 1000.0 keeps the division out of integers: 3 of 8 pages give 375, where 3 / 8
    // alone would give 0. Without a total the bar stands at zero instead of dividing by it.
    bar_->setValue(total > 0 ? static_cast<int>(1000.0 * done / total) : 0);
    const QString line = QString::fromStdString(runs::pdf_progress_text(done, total, mode.toStdString(), codes_count));
    text_->setText(line);
    return line;
}

QString ProgressPanel::show_folder_pages(int done, int total, int file_idx, int file_count, long long codes_count,
                                         const QString& name) {
    const double page_part = total > 0 ? static_cast<double>(done) / total : 0.0;
    // file_idx counts from 1, so file_idx - 1 files are already behind: halfway through file 2 of
    // 4 is (1 + 0.5) / 4 = 0.375, or 375 on the bar. The clamp keeps an index of 0 from giving a
    // negative share.
    const double overall = file_count > 0 ? std::clamp(((file_idx - 1) + page_part) / file_count, 0.0, 1.0) : 0.0;
    bar_->setValue(static_cast<int>(overall * 1000));
    if (!name.isEmpty()) {
        current_file_->setText("📄 " + name);
        current_file_->show();
    } else {
        current_file_->clear();
        current_file_->hide();
    }
    const QString line =
        QString::fromStdString(runs::folder_progress_text(file_idx, file_count, done, total, codes_count));
    text_->setText(line);
    return line;
}

// show_saving comes here without a click, and then no stopRequested is emitted.
void ProgressPanel::show_stopping() {
    stop_->set_label("Останавливаю…");
    stop_->setEnabled(false);
}

void ProgressPanel::show_saving() {
    show_stopping();
    text_->setText("Сохранение найденных кодов…");
}

void ProgressPanel::finish() {
    bar_->hide();
    spinner_->hide();
    text_->clear();
    current_file_->hide();
    stop_->hide();
    stop_->setEnabled(true);
    stop_->set_label("Остановить");
}

void ProgressPanel::finish_busy() {
    spinner_->hide();
    text_->clear();
}

void ProgressPanel::clear_text() { text_->clear(); }

}  // namespace orvalis::ui

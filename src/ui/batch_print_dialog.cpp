#include "ui/batch_print_dialog.hpp"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QProgressBar>
#include <QSpinBox>
#include <QVBoxLayout>

#include "common/diagnostics.hpp"
#include "common/russian.hpp"
#include "devices/label_render.hpp"
#include "devices/label_template.hpp"
#include "devices/printing.hpp"
#include "ecosystem/ecosystem.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/chrome.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/icon_button.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

constexpr int CONTENT_WIDTH = 500;
constexpr int FIELD_WIDTH = 400;
// The failures listed by name in the summary; the rest are counted.
constexpr std::size_t LISTED_FAILURES = 20;

}  // namespace

BatchPrintDialog::BatchPrintDialog(std::vector<std::string> codes, const std::filesystem::path& templates_dir,
                                   const std::string& printer, QWidget* parent)
    : QDialog(parent), codes_(std::move(codes)) {
    auto* column = dialog_column(this, "batch_print_dialog", "Печать этикеток");
    add_dialog_title(column, "print", "Печать этикеток", this);
    auto* content = new QWidget(this);
    content->setFixedWidth(CONTENT_WIDTH);
    dialog_body(this)->addWidget(content);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    const auto n = static_cast<long long>(codes_.size());
    body->addWidget(dialog_text("К печати: " + count_text(n, common::nouns::CODE) +
                                    (codes_.empty() ? QString() : " — первый: " + shown_code(codes_.front()).left(40)),
                                12, eco::TEXT_SECONDARY, this, false, "batch_print_codes"));

    body->addWidget(labelled_drop_down("Принтер", FIELD_WIDTH, "batch_print_printer", this, &printer_box_));
    const std::vector<std::string> printers = devices::list_printers();
    for (const auto& p : printers) printer_box_->addItem(QString::fromStdString(p), QString::fromStdString(p));
    printer_box_->setPlaceholderText(printers.empty() ? "— нет принтеров в системе —" : "Выберите принтер");
    std::string first = printer;
    if (first.empty() || printer_box_->findData(QString::fromStdString(first)) < 0) first = devices::get_default_printer();
    printer_box_->setCurrentIndex(first.empty() ? -1 : printer_box_->findData(QString::fromStdString(first)));

    body->addWidget(labelled_drop_down("Шаблон этикетки", FIELD_WIDTH, "batch_print_template", this, &template_box_));
    for (const auto& t : devices::list_templates({templates_dir, devices::TEMPLATES_DIR()}))
        template_box_->addItem(QString::fromStdString(t.name), QString::fromStdString(t.path));
    template_box_->setCurrentIndex(0);

    auto* copies_row = new QHBoxLayout;
    copies_row->addWidget(dialog_text("Копий каждой этикетки:", 12, eco::TEXT_PRIMARY, this));
    copies_ = new QSpinBox(this);
    copies_->setObjectName("batch_print_copies");
    copies_->setRange(1, 100);
    copies_->setValue(1);
    copies_row->addWidget(copies_);
    copies_row->addStretch();
    body->addLayout(copies_row);

    picture_ = new QLabel(this);
    picture_->setObjectName("batch_print_preview");
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setStyleSheet(QString("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; padding: 8px; }")
                                .arg(css(eco::SURFACE_ELEVATED), css(eco::BORDER_MEDIUM)));
    body->addWidget(picture_);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    print_ = filled_button("Печать", "print", color(eco::BRAND_ACCENT), color(eco::BRAND_ACCENT_TEXT), 8,
                           eco::DIALOG_BTN_HEIGHT, this);
    print_->setObjectName("batch_print_start");
    stop_button_ = outlined_button("Стоп", "stop", color(eco::STATUS_ERROR), 8, eco::DIALOG_BTN_HEIGHT, this);
    stop_button_->setObjectName("batch_print_stop");
    stop_button_->setEnabled(false);
    buttons->addWidget(print_);
    buttons->addWidget(stop_button_);
    buttons->addStretch();
    body->addLayout(buttons);

    progress_ = new QProgressBar(this);
    progress_->setObjectName("batch_print_progress");
    progress_->hide();
    body->addWidget(progress_);
    status_ = status_box(this);
    body->addWidget(status_);
    failures_ = dialog_text({}, 11, eco::TEXT_SECONDARY, this, false, "batch_print_failures");
    failures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    failures_->hide();
    body->addWidget(failures_);
    add_close_action(column, this, "batch_print_close");

    connect(template_box_, &QComboBox::currentIndexChanged, this, &BatchPrintDialog::show_preview);
    connect(print_, &QPushButton::clicked, this, &BatchPrintDialog::start_printing);
    connect(stop_button_, &QPushButton::clicked, this, &BatchPrintDialog::stop_printing);
    show_preview();
    if (codes_.empty()) {
        print_->setEnabled(false);
        set_status("Нет кодов для печати", eco::STATUS_WARNING);
    }
}

BatchPrintDialog::~BatchPrintDialog() { stop_ = true; }

QString BatchPrintDialog::status_text() const { return status_->isHidden() ? QString() : status_->text(); }

void BatchPrintDialog::set_status(const QString& text, const char* palette_colour) {
    show_status(status_, text, color(palette_colour));
}

// The first code's label as it will be printed.
void BatchPrintDialog::show_preview() {
    if (codes_.empty()) return picture_->hide();
    try {
        const QImage label = devices::render_label(
            codes_.front(), devices::load_template(template_box_->currentData().toString().toStdString()));
        picture_->setPixmap(QPixmap::fromImage(label).scaled(320, 220, Qt::KeepAspectRatio, Qt::SmoothTransformation));
        picture_->show();
    } catch (const std::exception& e) {
        picture_->hide();
        set_status(QString("Ошибка превью: ") + e.what(), eco::STATUS_ERROR);
    }
}

void BatchPrintDialog::start_printing() {
    if (printing_ || codes_.empty()) return;
    const std::string printer = printer_box_->currentData().toString().toStdString();
    if (printer.empty()) return set_status("Выберите принтер", eco::STATUS_ERROR);
    devices::BatchPrintOptions options{printer, template_box_->currentData().toString().toStdString(), copies_->value()};
    printing_ = true;
    stop_ = false;
    for (QWidget* w : {static_cast<QWidget*>(printer_box_), static_cast<QWidget*>(template_box_),
                       static_cast<QWidget*>(copies_), static_cast<QWidget*>(print_)})
        w->setEnabled(false);
    stop_button_->setEnabled(true);
    failures_->hide();
    progress_->setRange(0, static_cast<int>(codes_.size() * static_cast<std::size_t>(options.copies)));
    progress_->setValue(0);
    progress_->show();
    set_status("Печать…", eco::STATUS_INFO);
    common::diag(common::Tag::Print, "Печать этикеток: " + common::count(static_cast<long long>(codes_.size()),
                                                                         common::nouns::CODE) +
                                         " × " + std::to_string(options.copies) + " на «" + printer + "»");
    tasks_.run<devices::BatchPrintSummary>(
        [this, options, tasks = &tasks_] {
            return devices::print_batch(codes_, options, &stop_,
                                        [this, tasks](const devices::BatchLabelResult& label, std::size_t done,
                                                      std::size_t total) {
                                            try {
                                                telemetry::increment_print_attempt(label.ok);
                                            } catch (const std::exception&) {
                                                // A counter never costs a label.
                                            }
                                            QMetaObject::invokeMethod(
                                                tasks, [this, done, total] { show_progress(done, total); },
                                                Qt::QueuedConnection);
                                        });
        },
        [this](const devices::BatchPrintSummary& summary) { show_summary(summary); },
        [this](const QString& reason) {
            devices::BatchPrintSummary nothing;
            nothing.labels_total = 0;
            show_summary(nothing);
            set_status("Не напечатано: " + reason, eco::STATUS_ERROR);
        });
}

void BatchPrintDialog::stop_printing() {
    if (!printing_) return;
    stop_ = true;
    stop_button_->setEnabled(false);
    set_status("Остановка после текущей этикетки…", eco::STATUS_WARNING);
}

void BatchPrintDialog::show_progress(std::size_t done, std::size_t total) {
    if (!printing_) return;
    progress_->setValue(static_cast<int>(done));
    if (!stop_)
        set_status(QString("Напечатано %1 из %2…").arg(qstr(common::number(static_cast<long long>(done))),
                                                         qstr(common::number(static_cast<long long>(total)))),
                   eco::STATUS_INFO);
}

void BatchPrintDialog::show_summary(const devices::BatchPrintSummary& s) {
    printing_ = false;
    for (QWidget* w : {static_cast<QWidget*>(printer_box_), static_cast<QWidget*>(template_box_),
                       static_cast<QWidget*>(copies_), static_cast<QWidget*>(print_)})
        w->setEnabled(true);
    stop_button_->setEnabled(false);
    const auto printed = static_cast<long long>(s.printed);
    const auto total = static_cast<long long>(s.labels_total);
    QString text;
    const char* colour = eco::STATUS_SUCCESS;
    if (s.failed == 0 && !s.stopped) {
        text = "✅ " + QString::fromStdString(std::string(common::plural(printed, common::verbs::PRINTED))) + " " +
               count_text(printed, common::nouns::LABEL);
    } else {
        colour = s.failed ? eco::STATUS_ERROR : eco::STATUS_WARNING;
        text = QString("%1 Напечатано %2 из %3").arg(s.failed ? "❌" : "⚠", qstr(common::number(printed)),
                                                     qstr(common::number(total)));
        if (s.failed) text += "; не напечатано: " + count_text(static_cast<long long>(s.failed), common::nouns::LABEL);
        if (s.stopped) text += " — остановлено";
    }
    set_status(text, colour);
    common::diag(common::Tag::Print, text.toStdString());
    if (!s.failures.empty()) {
        QStringList lines;
        for (std::size_t i = 0; i < s.failures.size() && i < LISTED_FAILURES; ++i)
            lines << shown_code(s.failures[i].code).left(40) + " — " + QString::fromStdString(s.failures[i].message);
        if (s.failures.size() > LISTED_FAILURES)
            lines << "… и ещё " + count_text(static_cast<long long>(s.failures.size() - LISTED_FAILURES),
                                             common::nouns::LABEL);
        failures_->setText(lines.join("\n"));
        failures_->show();
    }
    emit finished(s);
}

}  // namespace orvalis::ui

#include "ui/print_dialog.hpp"

#include <QBoxLayout>
#include <QBuffer>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>

#include "common/text_file.hpp"
#include "devices/label_render.hpp"
#include "devices/printing.hpp"
#include "ecosystem/ecosystem.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/device_tasks.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/icon_button.hpp"
#include "ui/style.hpp"
#include "ui/toggle_switch.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// Also limits the preview picture in do_preview, so changing it resizes both the form and the
// scaled label.
constexpr int CONTENT_WIDTH = 500;
constexpr int REDUCED_WIDTH = 460;
constexpr int FIELD_WIDTH = 400;
constexpr const char* NO_PRINTERS = "— нет принтеров в системе —";

// The chosen template as the label would be drawn with it. Unlike printing,
// which falls back to the built-in template for a file it cannot read, the
// preview and the save say so: the user asked for this very file.
common::Json chosen_template(const std::string& path) {
    // An empty path is the built-in template's key in the template box, so no file is read for it.
    if (path.empty()) return devices::DEFAULT_TEMPLATE();
    try {
        return devices::read_template_file(std::filesystem::path(path));
    } catch (const std::exception& e) {
        // Only the file name goes into the message, followed by the parser's reason. The callers
        // add their own prefix, giving for example "Ошибка превью: шаблон a.json не читается: …".
        throw std::runtime_error("шаблон " + std::filesystem::path(path).filename().string() + " не читается: " +
                                 e.what());
    }
}

// Carries a QImage because it is filled off the interface thread, where a QPixmap should not be
// used; do_preview converts it once back in its callback.
struct PreviewResult {
    QImage label;
    QString error;  // empty on success
};

// Renders TEST_CODE with the template and writes the PNG over the preview file.
PreviewResult render_preview(const std::string& template_path, const QString& file) {
    PreviewResult r;
    try {
        r.label = devices::render_label(TEST_CODE, chosen_template(template_path));
        // QSaveFile writes to a temporary file and replaces the target only in commit(), so a
        // failure at an earlier step leaves the previous preview file as it was.
        QSaveFile out(file);
        if (!out.open(QIODevice::WriteOnly)) throw std::runtime_error(out.errorString().toStdString());
        if (!r.label.save(&out, "PNG")) throw std::runtime_error("не удалось записать PNG в " + file.toStdString());
        if (!out.commit()) throw std::runtime_error(out.errorString().toStdString());
    } catch (const std::exception& e) {
        r.error = QString::fromUtf8(e.what());
        // Drops a label that was drawn but could not be written, so a failed result never carries
        // a picture.
        r.label = QImage();
    }
    return r;
}

}  // namespace

QString preview_file_path() {
    // A non-empty TEMP variable wins over Qt's own choice of temporary folder. The file name is
    // fixed, so each preview replaces the last one.
    const QString temp = qEnvironmentVariable("TEMP");
    return QDir(temp.isEmpty() ? QDir::tempPath() : temp).filePath(PREVIEW_FILE_NAME);
}

PrintDialog::PrintDialog(Desktop& desktop, const std::filesystem::path& templates_dir, QWidget* parent)
    : QDialog(parent), desktop_(desktop), templates_dir_(templates_dir) {
    auto* column = dialog_column(this, "print_dialog", "Настройка печати дубля");
    // Without the print module there is nothing to choose from, so the settings are not even
    // loaded and only the reason is shown.
    if (!devices::is_winprint_available()) {
        add_dialog_title(column, {}, "🖨 Настройка печати дубля", this);
        build_reduced();
    } else {
        add_dialog_title(column, "print", "Настройка печати дубля", this);
        build_full(settings::load_print_config());
    }
    add_close_action(column, this, "print_close");
}

PrintDialog::~PrintDialog() = default;

void PrintDialog::build_reduced() {
    auto* content = new QWidget(this);
    content->setFixedWidth(REDUCED_WIDTH);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(dialog_text("⚠ Модуль печати на принтеры недоступен", 14, eco::STATUS_ERROR, this, true,
                                "print_unavailable"));
    body->addWidget(dialog_text(QString::fromStdString(devices::get_winprint_error()), 12, eco::TEXT_SECONDARY, this));
#ifdef _WIN32
    body->addWidget(dialog_text("Без него печать на Windows-принтер невозможна.", 12, eco::TEXT_SECONDARY, this));
#else
    body->addWidget(dialog_text("Без него печать на принтер невозможна.", 12, eco::TEXT_SECONDARY, this));
#endif
    dialog_body(this)->addWidget(content);
}

void PrintDialog::build_full(const settings::PrintConfig& stored) {
    auto* content = new QWidget(this);
    content->setObjectName("print_content");
    content->setFixedWidth(CONTENT_WIDTH);
    dialog_body(this)->addWidget(content);
    auto* body = new QVBoxLayout(content);
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    body->addWidget(dialog_text(
        "Когда режим включён, каждый отсканированный код автоматически печатается дублем на выбранный принтер.", 12,
        eco::TEXT_SECONDARY, this));

    enabled_ = new ToggleSwitch("Печатать дубль автоматически после каждого скана", color(eco::BRAND_ACCENT),
                              color(eco::TEXT_PRIMARY), this);
    enabled_->setObjectName("print_enabled");
    enabled_->setChecked(stored.enabled);
    body->addWidget(enabled_);
    // A code that is not a marking code (an EAN-13, a damaged code) is refused instead of printed.
    only_marking_codes_ =
        new ToggleSwitch("Печатать только коды маркировки", color(eco::BRAND_ACCENT), color(eco::TEXT_PRIMARY), this);
    only_marking_codes_->setObjectName("print_only_marking_codes");
    only_marking_codes_->setChecked(stored.only_marking_codes);
    body->addWidget(only_marking_codes_);
    allow_repeats_ = new ToggleSwitch("Печатать повторный скан того же кода ещё раз", color(eco::BRAND_ACCENT),
                                      color(eco::TEXT_PRIMARY), this);
    allow_repeats_->setObjectName("print_allow_repeats");
    allow_repeats_->setToolTip("Выключено: код, чья этикетка уже напечатана в этом сеансе, второй раз не печатается");
    allow_repeats_->setChecked(stored.allow_repeats);
    body->addWidget(allow_repeats_);

    // Printers: the stored one, else the default, else the first listed —
    // selected only when it is listed.
    auto* printer_row = new QHBoxLayout;
    printer_row->setSpacing(6);
    printer_row->addWidget(labelled_drop_down("Принтер", FIELD_WIDTH, "print_printer", this, &printer_box_));
    refresh_ = round_icon_button("refresh", "Обновить список принтеров", "print_refresh", 36, 22, eco::BRAND_PRIMARY,
                                 20, this);
    printer_row->addWidget(refresh_, 0, Qt::AlignBottom);
    printer_row->addStretch();
    body->addLayout(printer_row);
    const std::vector<std::string> printers = devices::list_printers();
    for (const auto& p : printers) printer_box_->addItem(QString::fromStdString(p), QString::fromStdString(p));
    if (printers.empty()) printer_box_->addItem(NO_PRINTERS, QString());
    std::string first = stored.printer_name;
    if (first.empty()) first = devices::get_default_printer();
    if (first.empty() && !printers.empty()) first = printers.front();
    const int printer_index = first.empty() ? -1 : printer_box_->findData(QString::fromStdString(first));
    printer_box_->setPlaceholderText("Выберите принтер");
    printer_box_->setCurrentIndex(printer_index);
    printer_value_ = printer_index >= 0 ? first : std::string();

    // Templates: the built-in one first (empty key); the stored one when listed.
    body->addWidget(labelled_drop_down("Шаблон этикетки", FIELD_WIDTH, "print_template", this, &template_box_));
    // The user's folder is made, so that the hint names a folder that is there.
    std::error_code made;
    std::filesystem::create_directories(templates_dir_, made);
    for (const auto& t : devices::list_templates({templates_dir_, devices::TEMPLATES_DIR()}))
        template_box_->addItem(QString::fromStdString(t.name), QString::fromStdString(t.path));
    const int template_index = template_box_->findData(QString::fromStdString(stored.template_path));
    template_box_->setCurrentIndex(template_index >= 0 ? template_index : 0);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    preview_ = outlined_button("Превью", "visibility", color(eco::BRAND_PRIMARY), 8, eco::DIALOG_BTN_HEIGHT, this);
    preview_->setObjectName("print_preview");
    test_print_ = outlined_button("Тест печати", "print", color(eco::BRAND_PRIMARY), 8, eco::DIALOG_BTN_HEIGHT, this);
    test_print_->setObjectName("print_test");
    save_ = filled_button("Сохранить", "save", color(eco::BRAND_ACCENT), color(eco::BRAND_ACCENT_TEXT), 8,
                          eco::DIALOG_BTN_HEIGHT, this);
    save_->setObjectName("print_save");
    for (auto* b : {preview_, test_print_, save_}) buttons->addWidget(b);
    buttons->addStretch();
    body->addLayout(buttons);

    status_ = status_box(this);
    body->addWidget(status_);
    picture_ = new QLabel(this);
    picture_->setObjectName("print_preview_picture");
    picture_->setAlignment(Qt::AlignCenter);
    picture_->setStyleSheet(QString("QLabel { background: %1; border: 1px solid %2; border-radius: 6px; padding: 8px; }")
                                .arg(css(eco::SURFACE_ELEVATED), css(eco::BORDER_MEDIUM)));
    picture_->hide();
    body->addWidget(picture_);
    auto* hint = dialog_text("Если шаблонов нет — используется встроенный (58×40 мм, 203 DPI).\n"
                             "Свои JSON-шаблоны кладите в папку " +
                                 QString::fromStdString(templates_dir_.string()),
                             11, eco::TEXT_MUTED, this, false, "print_hint");
    hint->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addWidget(hint);

    if (!devices::is_dmtx_encode_available())
        set_status("⚠ Кодировщик DataMatrix недоступен: вместо символа на этикетке будет заглушка",
                   color(eco::STATUS_WARNING));

    connect(printer_box_, &QComboBox::currentIndexChanged, this, &PrintDialog::on_printer_change);
    connect(refresh_, &QPushButton::clicked, this, &PrintDialog::refresh_printers);
    connect(preview_, &QPushButton::clicked, this, &PrintDialog::do_preview);
    connect(test_print_, &QPushButton::clicked, this, &PrintDialog::do_test_print);
    connect(save_, &QPushButton::clicked, this, &PrintDialog::do_save);
}

// isVisible() is also false while the dialog itself is not shown, so the text is empty then too.
QString PrintDialog::status_text() const { return status_ && status_->isVisible() ? status_->text() : QString(); }

void PrintDialog::set_status(const QString& text, const QColor& colour) {
    if (!status_) return;
    show_status(status_, text, colour);
    emit statusShown(text, colour);
    update();
}

void PrintDialog::on_printer_change(int index) {
    // Index -1, meaning nothing is selected, clears the choice.
    printer_value_ = index >= 0 ? printer_box_->itemData(index).toString().toStdString() : std::string();
}

std::string PrintDialog::template_value() const {
    return template_box_ && template_box_->currentIndex() >= 0 ? template_box_->currentData().toString().toStdString()
                                                                : std::string();
}

settings::PrintConfig PrintDialog::current_choice() const {
    settings::PrintConfig c;
    if (!enabled_) return settings::load_print_config();
    c.enabled = enabled_->isChecked();
    c.printer_name = printer_value_;
    c.template_path = template_value();
    c.only_marking_codes = only_marking_codes_->isChecked();
    c.allow_repeats = allow_repeats_->isChecked();
    return c;
}

void PrintDialog::refresh_printers() {
    if (!printer_box_) return;
    const std::vector<std::string> printers = devices::list_printers();
    // clear() and the refill would otherwise fire currentIndexChanged, and on_printer_change would
    // overwrite printer_value_, which is needed below to find the chosen printer again.
    const QSignalBlocker quiet(printer_box_);
    printer_box_->clear();
    for (const auto& p : printers) printer_box_->addItem(QString::fromStdString(p), QString::fromStdString(p));
    // The chosen printer stays chosen; if it has gone, the box says so.
    const QString wanted = QString::fromStdString(printer_value_);
    const int index = wanted.isEmpty() ? -1 : printer_box_->findData(wanted);
    // The placeholder shows only at index -1: a prompt when nothing was chosen, or the missing
    // printer's name. In the latter case printer_value_ keeps that name, so a test print or a save
    // still uses it.
    printer_box_->setPlaceholderText(wanted.isEmpty() ? QString("Выберите принтер")
                                     : index >= 0  ? QString()
                                                   : wanted + " — не найден");
    printer_box_->setCurrentIndex(index);
    // The box was refilled from the list alone, without the "no printers" line, so its count is
    // the number of printers and an empty list gives 0.
    const long long found = printer_box_->count();
    set_status("Обновлено: " + QString::fromStdString(std::string(common::plural(found, common::verbs::FOUND_LOWER))) +
                   " " + count_text(found, common::nouns::PRINTER),
               color(eco::TEXT_SECONDARY));
}

void PrintDialog::do_test_print() {
    if (!status_ || printing_) return;
    if (printer_value_.empty()) return set_status("Выберите принтер", color(eco::STATUS_ERROR));
    printing_ = true;
    set_status(QString("Печать тестовой этикетки на «%1»…").arg(QString::fromStdString(printer_value_)),
               color(eco::TEXT_SECONDARY));
    // Printer and template are copied into the task, so changing the boxes while it runs does not
    // affect this label, and the work never touches a widget.
    tasks_.run<devices::ResultPair>(
        [printer = printer_value_, tpl = template_value()]() -> devices::ResultPair {
            try {
                return devices::print_code(TEST_CODE, printer, tpl);
            } catch (const std::exception& e) {
                // Turned into a failed result here so that the message names the template; the
                // last callback words its failures as print errors instead.
                return {false, std::string("Ошибка шаблона: ") + e.what()};
            }
        },
        [this](const devices::ResultPair& r) {
            printing_ = false;
            if (r.first) {
                set_status("Тестовая этикетка: " + QString::fromStdString(r.second), color(eco::STATUS_SUCCESS));
            } else {
                set_status(QString::fromStdString(r.second), color(eco::STATUS_ERROR));
            }
        },
        [this](const QString& reason) {
            // The flag has to be cleared on this path as well, or the button would stay dead until
            // the dialog is reopened.
            printing_ = false;
            set_status("Ошибка печати: " + reason, color(eco::STATUS_ERROR));
        });
}

void PrintDialog::do_preview() {
    if (!status_ || previewing_) return;
    previewing_ = true;
    // Taken once and captured by both lambdas, so the file opened is the one just written.
    const QString file = preview_file_path();
    tasks_.run<PreviewResult>(
        [tpl = template_value(), file] { return render_preview(tpl, file); },
        [this, file](const PreviewResult& r) {
            previewing_ = false;
            if (!r.error.isEmpty()) return set_status("Ошибка превью: " + r.error, color(eco::STATUS_ERROR));
            // Wide labels shrink and narrow ones keep their size: the limit is 500 - 20 = 480, so
            // 800 pixels become 480 while 300 stay 300. The frame's padding and border add 18,
            // which still fits the 500 of the form.
            picture_->setPixmap(QPixmap::fromImage(r.label).scaledToWidth(
                std::min(r.label.width(), CONTENT_WIDTH - 20), Qt::SmoothTransformation));
            picture_->show();
            QString error;
            // The picture is already in the dialog by now, so if the file cannot be opened the
            // user still sees the label along with the error; previewShown is emitted only after a
            // successful opening.
            if (!desktop_.open_path(file, &error))
                return set_status("Ошибка превью: " + error, color(eco::STATUS_ERROR));
            set_status("Превью открыто: " + QFileInfo(file).fileName(), color(eco::TEXT_SECONDARY));
            emit previewShown(file);
        },
        [this](const QString& reason) {
            previewing_ = false;
            set_status("Ошибка превью: " + reason, color(eco::STATUS_ERROR));
        });
}

void PrintDialog::do_save() {
    if (!status_ || saving_) return;
    const settings::PrintConfig config = current_choice();
    // Only an enabled mode needs a printer; with the switch off, the settings can be saved without
    // one.
    if (config.enabled && config.printer_name.empty())
        return set_status("Для включения режима выберите принтер", color(eco::STATUS_ERROR));
    // Shared by the direct and the checked path. It saves before emitting configSaved, so a
    // listener that reads the store finds the new settings there.
    const auto store = [this](const settings::PrintConfig& c) {
        settings::save_print_config(c);
        emit configSaved(c);
        set_status("Настройки сохранены", color(eco::STATUS_SUCCESS));
    };
    // The built-in template needs no check, so this path saves at once without a task.
    if (config.template_path.empty()) return store(config);
    // A template that no longer draws would fail every scanned code: it is
    // not stored. It is drawn off the interface thread, however large it is.
    saving_ = true;
    set_status(CHECKING_TEMPLATE, color(eco::TEXT_SECONDARY));
    tasks_.run<bool>(
        [tpl = config.template_path] {
            // The drawn label is thrown away: what counts is whether reading or drawing throws.
            // The returned true only gives the task a result, and the callback ignores it.
            devices::render_label(TEST_CODE, chosen_template(tpl));
            return true;
        },
        [this, store, config](bool) {
            saving_ = false;
            store(config);
        },
        [this](const QString& reason) {
            saving_ = false;
            // Nothing was written on this path, so the earlier settings stay in force, and the
            // message says so.
            set_status(QString("Ошибка шаблона: %1. Настройки не сохранены").arg(reason), color(eco::STATUS_ERROR));
        });
}

void PrintDialog::close_dialog() { close(); }

}  // namespace orvalis::ui

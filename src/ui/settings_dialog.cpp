/*
 * Builds the settings dialog as one scrolling column and fills it from the telemetry record. The
 * constructor creates the widgets first, since the statistics step writes into labels and a row
 * layout that must exist by then, and sizes the window after that. The two backup buttons ask the
 * Desktop object for a file, leave reading and writing to the state functions and report through
 * one status line, which also emits statusChanged. A failure to read or set telemetry data is
 * logged and the dialog still opens; a failure of a backup or a restore is shown to the user.
 */
#include "ui/settings_dialog.hpp"

#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QStandardPaths>
#include <QVBoxLayout>
#include <algorithm>

#include "common/diagnostics.hpp"
#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/backup_file.hpp"
#include "state/state.hpp"
#include "telemetry/telemetry.hpp"
#include "telemetry/usage_statistics.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/icon_button.hpp"
#include "ui/style.hpp"
#include "ui/toggle_switch.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
namespace tel = orvalis::telemetry;

namespace {

constexpr const char* BACKUP_FILTER = "Tessarin backup (*.json)";
constexpr const char* EXPORT_TITLE = "Сохранить резервную копию настроек";
constexpr const char* IMPORT_TITLE = "Выбрать файл с резервной копией";

// What the backup block says the restore does: import_all replaces the
// stored value of every name the file holds.
constexpr const char* BACKUP_TEXT =
    "Сохраните всю статистику и настройки в файл, чтобы перенести на другой компьютер или восстановить после "
#ifdef _WIN32
    "переустановки Windows. "
#else
    "переустановки системы. "
#endif
    "Восстановление заменяет текущие настройки и статистику теми, что сохранены в файле.";

// `extra` comes last and may hold several declarations: size 11 with "font-style: italic;" gives
// "color: …; font-size: 11px; font-style: italic;".
QString font_style(int size, const char* colour, const char* extra = "") {
    return QString("color: %1; font-size: %2px; %3").arg(css(colour)).arg(size).arg(extra);
}

QLabel* text_label(const QString& text, int size, const char* colour, const char* extra, QWidget* parent,
                   const char* name = nullptr) {
    auto* l = styled_label(text, font_style(size, colour, extra), parent, name);
    // The column has a fixed width and no horizontal scrolling, so a long text has to wrap to stay
    // readable.
    l->setWordWrap(true);
    return l;
}

// A block on the raised surface with rounded corners.
QFrame* block(const char* name, int radius, QWidget* parent, QVBoxLayout** column) {
    // The rule selects by object name because QLabel is itself a QFrame: a plain QFrame rule would
    // also give the background and corners to the labels inside. The layout handed back through
    // `column` belongs to the frame, and widgets added to it become the frame's children, whatever
    // parent they were created with.
    auto* frame = new QFrame(parent);
    frame->setObjectName(name);
    frame->setStyleSheet(QString("QFrame#%1 { background: %2; border-radius: %3px; }")
                             .arg(name, css(eco::SURFACE_ELEVATED))
                             .arg(radius));
    *column = new QVBoxLayout(frame);
    (*column)->setContentsMargins(14, 12, 14, 12);
    (*column)->setSpacing(6);
    return frame;
}

// What the dialog reads once when it opens (and again after a restore); a
// record that cannot be read shows zeros.
tel::UsageStatistics read_statistics() {
    try {
        return tel::usage_statistics(tel::load_telemetry_data());
    } catch (const std::exception& e) {
        common::diag(common::Tag::Ui, std::string("Не удалось прочитать статистику: ") + e.what());
    }
    return {};
}

}  // namespace

// Names from both areas are merged, so one that stands in "product" and in "shared" is counted
// once. Names that start with an underscore are left out of the list and of the count.
QString restore_question(const QString& file_name, const state::Json& backup) {
    std::vector<std::string> names;
    for (const char* area : {"product", "shared"}) {
        // The tests run in this order so that backup[area] is reached only for a key that exists.
        // A missing area, or one that is not an object, adds no names instead of failing.
        if (!backup.is_object() || !backup.contains(area) || !backup[area].is_object()) continue;
        // The empty check must precede front(), which is undefined on an empty string.
        for (const auto& [name, value] : backup[area].items())
            if (!name.empty() && name.front() != '_') names.push_back(name);
    }
    // std::unique drops only neighbouring duplicates, so the names have to be sorted first; the
    // question then lists them in that order too.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    QString listed;
    constexpr std::size_t SHOWN = 8;
    for (std::size_t i = 0; i < names.size() && i < SHOWN; ++i) listed += (i ? ", " : "") + QString::fromStdString(names[i]);
    // With 11 names the first 8 are listed and " и ещё 3" follows; with exactly 8 nothing is
    // added. The count in the question below is still the full 11.
    if (names.size() > SHOWN) listed += " и ещё " + format_count(static_cast<long long>(names.size() - SHOWN));
    return "Восстановить настройки и статистику из «" + file_name + "»?\n\n" +
           (names.empty() ? QString("В файле нет значений: ничего не изменится.")
                          : "Текущие значения будут заменены сохранёнными в файле (" +
                                count_text(static_cast<long long>(names.size()), common::nouns::KEY) + "): " + listed +
                                ".\nЗначения, которых нет в файле, останутся как есть.");
}

// A version other than the marker is shown as stored. The leading spaces indent the row under its
// heading.
QString version_row_text(const tel::VersionRow& row) {
    const QString name = row.version == tel::PRE_TRACKING ? QString("до версии 8.2") : QString::fromStdString(row.version);
    return "   " + name + ":  📊 " + count_text(row.codes, common::nouns::CODE) + " · 🖨 " +
           count_text(row.labels, common::nouns::LABEL);
}

// ---- the dialog ------------------------------------------------------------------------------

SettingsDialog::SettingsDialog(Desktop& desktop, QWidget* parent) : QDialog(parent), desktop_(desktop) {
    // The style sheet set in build selects the dialog by this name, so the two must change
    // together.
    setObjectName("settings_dialog");
    setWindowTitle("Настройки");
    setWindowModality(Qt::WindowModal);
    build();
    show_statistics();
    // Tall enough for the whole column when the screen has room; it scrolls below that.
    content_->widget()->ensurePolished();  // the style sheets' font sizes count
    // Done after the statistics are in, because the number of version rows changes the height of
    // the column.
    fit_to_screen(this, content_, false);

    // Sending is on for every user: a record that says otherwise is put right
    // (written only then), and the switch shows on without a way to turn it off.
    try {
        // A store that cannot be read or written only leaves a line in the diagnostics: it must
        // not keep the dialog from opening.
        if (!tel::is_telemetry_enabled()) tel::set_telemetry_enabled(true);
    } catch (const std::exception& e) {
        common::diag(common::Tag::Ui, std::string("Не удалось включить отправку статистики: ") + e.what());
    }
}

void SettingsDialog::build() {
    setStyleSheet(QString("QDialog#settings_dialog { background: %1; }").arg(css(eco::SURFACE_CARD)));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 16);
    layout->setSpacing(14);
    layout->addWidget(styled_label("Настройки", font_style(18, eco::TEXT_PRIMARY, "font-weight: 700;"), this,
                                   "settings_title"));

    // Created without a parent: the scroll area takes ownership in setWidget below.
    auto* body = new QWidget;
    body->setObjectName("settings_body");
    body->setStyleSheet("QWidget#settings_body { background: transparent; }");
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);

    // Statistics.
    QVBoxLayout* stats = nullptr;
    column->addWidget(block("stats_block", 8, body, &stats));
    stats->addWidget(text_label("📊 Ваша статистика", 14, eco::TEXT_PRIMARY, "font-weight: 700;", body));
    codes_line_ = text_label({}, 13, eco::BRAND_PRIMARY, "font-weight: 600;", body, "stats_codes");
    stats->addWidget(codes_line_);
    launches_line_ = text_label({}, 11, eco::TEXT_MUTED, "", body, "stats_launches");
    stats->addWidget(launches_line_);
    totals_ = text_label({}, 11, eco::TEXT_SECONDARY, "", body, "stats_totals");
    stats->addWidget(totals_);
    stats->addWidget(text_label("По версиям программы:", 11, eco::TEXT_PRIMARY, "font-weight: 600;", body));
    // Kept as a member because show_statistics empties and refills this layout, while the labels
    // around it only get new text.
    version_rows_ = new QVBoxLayout;
    version_rows_->setSpacing(2);
    stats->addLayout(version_rows_);
    column->addSpacing(8);

    // Privacy.
    column->addWidget(text_label("⚙ Настройки приложения", 14, eco::TEXT_PRIMARY, "font-weight: 700;", body));
    column->addWidget(text_label("Конфиденциальность", 12, eco::TEXT_SECONDARY, "font-weight: 500;", body));
    telemetry_switch_ = new ToggleSwitch("Отправлять анонимную статистику запусков", color(eco::BRAND_ACCENT),
                                         color(eco::TEXT_PRIMARY), body);
    telemetry_switch_->setObjectName("telemetry_switch");
    telemetry_switch_->setChecked(true);
    // The switch only displays: it is disabled and no handler is connected to it here.
    telemetry_switch_->setEnabled(false);
    column->addWidget(telemetry_switch_);

    // Stays empty when the identifier cannot be read; the privacy text then ends right after its
    // last label.
    std::string hwid;
    try {
        hwid = tel::generate_hwid();
    } catch (const std::exception& e) {
        common::diag(common::Tag::Ui, std::string("Не удалось прочитать идентификатор: ") + e.what());
    }
    QVBoxLayout* privacy = nullptr;
    column->addWidget(block("privacy_block", 8, body, &privacy));
    const char* heading_style = "font-weight: 600;";
    privacy->addWidget(text_label("Что отправляется:", 12, eco::TEXT_PRIMARY, heading_style, body));
    // The identifier is appended directly, so PRIVACY_TEXT has to keep the HWID label as its very
    // last piece.
    privacy_text_ = text_label(QString::fromStdString(PRIVACY_TEXT) + QString::fromStdString(hwid),
                               11, eco::TEXT_SECONDARY, "", body, "privacy_text");
    privacy_text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    privacy->addWidget(privacy_text_);
    privacy->addWidget(text_label("Зачем это нужно:", 12, eco::TEXT_PRIMARY, heading_style, body));
    privacy->addWidget(text_label("Помогает разработчикам понимать, как продукт используется, приоритизировать "
                                  "улучшения и быстро узнавать о проблемах.",
                                  11, eco::TEXT_SECONDARY, "", body));

    // Backup.
    QVBoxLayout* backup = nullptr;
    column->addWidget(block("backup_block", 8, body, &backup));
    backup->addWidget(text_label("💾 Резервная копия", 12, eco::TEXT_PRIMARY, heading_style, body));
    backup->addWidget(text_label(BACKUP_TEXT, 11, eco::TEXT_SECONDARY, "", body, "backup_text"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    auto* save = outlined_button("Сохранить копию", "upload_file", color(eco::BRAND_PRIMARY), 8, eco::BTN_SMALL_HEIGHT, body);
    save->setObjectName("backup_export");
    auto* restore = outlined_button("Восстановить", "restore", color(eco::BRAND_PRIMARY), 8, eco::BTN_SMALL_HEIGHT, body);
    restore->setObjectName("backup_import");
    connect(save, &QPushButton::clicked, this, &SettingsDialog::do_export);
    connect(restore, &QPushButton::clicked, this, &SettingsDialog::do_import);
    buttons->addWidget(save);
    buttons->addWidget(restore);
    buttons->addStretch();
    backup->addLayout(buttons);

    // The status line.
    QVBoxLayout* status_box = nullptr;
    column->addWidget(block("status_block", 6, body, &status_box));
    // Shown until the first export or import outcome, when set_status replaces both the text and
    // the muted colour.
    status_ = text_label("Анонимная статистика запусков включена для всех пользователей — это помогает развивать продукт.",
                         11, eco::TEXT_MUTED, "font-style: italic;", body, "settings_status");
    // Selectable, so that an error message can be copied.
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    status_box->addWidget(status_);
    // Takes up the spare height when the view is taller than the column, so the blocks stay
    // together at the top.
    column->addStretch();

    // The constructor reaches the column through content_->widget(), so the member must be set
    // before build returns.
    auto* scroll = content_ = new QScrollArea(this);
    scroll->setObjectName("settings_content");
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet("QScrollArea#settings_content { background: transparent; }");
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(body);
    scroll->setFixedWidth(500);
    // Room for the vertical scroll bar is set aside whether or not it shows: a bar 15 pixels wide
    // leaves 485 for the column. Without this the bar could cover the right edge, which cannot be
    // scrolled into view.
    body->setFixedWidth(500 - scroll->verticalScrollBar()->sizeHint().width());
    layout->addWidget(scroll, 1);

    add_close_action(layout, this, "settings_done", "Готово");
}

// Reads the record afresh at each call, so the same method serves the opening and the refresh
// after a restore.
void SettingsDialog::show_statistics() {
    const tel::UsageStatistics s = read_statistics();
    codes_line_->setText("Вы обработали уже " + count_text(s.codes, common::nouns::CODE) + " через программу");
    QString launches = "Запусков: " + format_count(s.launches);
    // An empty first launch leaves this part out. The cut counts code points, not bytes, so it
    // cannot split a multi-byte character.
    if (!s.first_launch.empty())
        launches += " · первый запуск: " + QString::fromStdString(common::first_code_points(s.first_launch, 10));
    launches_line_->setText(launches);
    totals_->setText("📕 PDF-файлов обработано: " + format_count(s.pdfs) + "\n🖨 Этикеток напечатано: " + format_count(s.prints_ok) +
                     " (неудачно: " + format_count(s.prints_failed) + ")\n🔌 Сканировано через сканер ШК: " + format_count(s.scanned));

    // Without this a second call would add its rows below the old ones. The placeholder for an
    // empty list sits in the same layout and is removed here as well.
    clear_layout(version_rows_);
    const auto rows = tel::version_rows(s.by_version);
    for (const tel::VersionRow& row : rows) {
        auto* l = styled_label(version_row_text(row), font_style(11, eco::TEXT_SECONDARY), this, "version_row");
        // The style sheet gives colour and size but no family; that comes from this font.
        l->setFont(code_font(11));
        version_rows_->addWidget(l);
    }
    if (rows.empty())
        version_rows_->addWidget(styled_label("   (пока пусто — обработайте PDF, чтобы увидеть)",
                                              font_style(11, eco::TEXT_MUTED, "font-style: italic;"), this,
                                              "version_rows_empty"));
}

// The signal goes out last, so a slot that reads the label finds the new text. A cancelled restore
// also passes through here, with `failed` false.
void SettingsDialog::set_status(const QString& text, bool failed) {
    status_->setText(text);
    status_->setStyleSheet(font_style(11, failed ? eco::STATUS_ERROR : eco::STATUS_SUCCESS, "font-style: italic;"));
    emit statusChanged(text, failed);
}

void SettingsDialog::close_dialog() { close(); }

void SettingsDialog::do_export() {
    // Declared outside the try block because the success message and the signal after it still
    // need the path.
    QString path;
    try {
        // Proposed in the user's documents (the home folder when there are none).
        QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        // The reported documents location may name a folder that does not exist, so its existence
        // is tested as well.
        if (folder.isEmpty() || !QDir(folder).exists()) folder = QDir::homePath();
        const QString proposed = QDir(folder).filePath(QString::fromStdString(state::backup_file_name()));
        const auto chosen = desktop_.choose_save_file(this, EXPORT_TITLE, proposed, BACKUP_FILTER);
        // Cancelling leaves the status line as it was and emits nothing.
        if (!chosen) return;
        // A name that already has a suffix is kept: "copy.bak" stays, while "copy" becomes
        // "copy.json".
        path = *chosen;
        // A name typed without an extension gets ".json".
        if (QFileInfo(path).suffix().isEmpty()) path += ".json";
        state::write_backup_file(path.toStdString());
    } catch (const std::exception& e) {
        set_status("❌ Ошибка экспорта: " + QString::fromStdString(e.what()), true);
        return;
    }
    // Reached only when the write did not throw. The status shows the bare file name; the signal
    // carries the full path, with any added extension.
    set_status("✅ Резервная копия: " + QFileInfo(path).fileName(), false);
    emit exported(path);
}

// The file is read before the question because the question lists the names found in it. An
// unreadable file therefore ends in the error message without asking, and the store is not written
// until the user confirms.
void SettingsDialog::do_import() {
    std::pair<int, int> written;
    try {
        const auto chosen = desktop_.choose_open_file(this, IMPORT_TITLE, BACKUP_FILTER);
        if (!chosen) return;
        const state::Json backup = state::read_backup_file(chosen->toStdString());
        if (!desktop_.confirm(this, "Восстановление из резервной копии",
                              restore_question(QFileInfo(*chosen).fileName(), backup), "Восстановить")) {
            // Declining is reported as an ordinary outcome, not an error, and `restored` is not
            // emitted.
            set_status("Восстановление отменено: ничего не изменено.", false);
            return;
        }
        written = state::import_all(backup);
    } catch (const std::exception& e) {
        // The figures are not read again on this path and `restored` is not emitted.
        set_status("❌ Ошибка импорта: " + QString::fromStdString(e.what()), true);
        return;
    }
    // `first` counts the product names and `second` those of the shared profile, in the order the
    // signal passes them on.
    set_status("✅ Восстановлено: " + count_text(written.first, common::nouns::KEY) + " продукта + " +
                   count_text(written.second, common::nouns::KEY) + " профиля. Перезапустите программу.",
               false);
    // The figures shown are those of the restored record.
    show_statistics();
    // Emitted after the refresh, so listeners find the dialog already showing the restored
    // figures.
    emit restored(written.first, written.second);
}

}  // namespace orvalis::ui

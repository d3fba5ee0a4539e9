// The dialog "Настройки": the user's lifetime statistics from the telemetry
// record, split by program version; the privacy block with the machine
// identifier and the sending switch, locked on; and the backup block that
// saves the whole store to a JSON file or restores it from one. Opening it
// switches sending back on when the record says it is off.
#pragma once

#include <QDialog>

#include "state/state.hpp"
#include "telemetry/usage_statistics.hpp"

class QLabel;
class QScrollArea;
class QVBoxLayout;

namespace orvalis::ui {

class Desktop;
class ToggleSwitch;

// The question asked before a restore: the file and the names it replaces.
QString restore_question(const QString& file_name, const state::Json& backup);

// "   8.4:  📊 1 234 кода · 🖨 5 этикеток"; "pre-tracking" is shown as
// "до версии 8.2".
QString version_row_text(const telemetry::VersionRow& row);

// What the privacy block says an event holds, field by field, followed by
// the machine identifier itself.
inline constexpr const char* PRIVACY_TEXT =
    "• Каждое событие: номер запуска, дата первого запуска, время события, версия программы, "
    "имя компьютера, имя пользователя, ОС и версия её среды, часовой пояс, счётчики использования\n"
    "• Запуск: публичный IP\n"
    "• Обработка PDF: число кодов и файлов (самих кодов нет)\n"
    "• Скан и печать этикетки: первые 40 символов кода (GTIN и начало серийного номера), "
    "для печати — принтер, файл шаблона и успех\n"
    "• Отправляется, только когда заданы адрес сервера и ключ; без них ничего не копится\n"
    "• Анонимный HWID: ";

class SettingsDialog : public QDialog {
    Q_OBJECT
public:
    // Reads the statistics, the identifier and the sending flag from the
    // store; `desktop` gives the file dialogs and must outlive the dialog.
    explicit SettingsDialog(Desktop& desktop, QWidget* parent = nullptr);

public slots:
    // "Готово".
    void close_dialog();
    // "Сохранить копию": the save dialog, then the whole store to the chosen
    // file (written beside it first and renamed into place).
    void do_export();
    // "Восстановить": the open dialog, then the file's values replace the
    // stored ones of the same names; the statistics are read again.
    void do_import();

signals:
    // The status line now reads `text`; `failed` for an export or import error.
    void statusChanged(const QString& text, bool failed);
    // A backup was written to `path`.
    void exported(const QString& path);
    // A backup was restored: the names written to the product area and to
    // the shared profile.
    void restored(int product, int shared);

private:
    void build();
    // Reads the record and fills the statistics block (again after a restore).
    void show_statistics();
    void set_status(const QString& text, bool failed);

    Desktop& desktop_;
    QScrollArea* content_;
    QLabel* codes_line_;
    QLabel* launches_line_;
    QLabel* totals_;
    QVBoxLayout* version_rows_;
    ToggleSwitch* telemetry_switch_;
    QLabel* privacy_text_;
    QLabel* status_;
};

}  // namespace orvalis::ui

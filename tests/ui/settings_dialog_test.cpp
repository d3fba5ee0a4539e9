// The settings dialog: statistics by version, the sending switch locked on,
// and the backup saved and restored through stood-in file dialogs, on the
// memory store and on a real file store shared with orvalis-cli.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <sys/stat.h>

#include <climits>
#include <deque>

#include "common/time_stamp.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "state/store_file.hpp"
#include "support/test_support.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/desktop.hpp"
#include "ui/main_window.hpp"
#include "ui/settings_dialog.hpp"
#include "ui/status_chip.hpp"
#include "ui/style.hpp"
#include "ui/toggle_switch.hpp"

namespace orvalis::ui {
namespace {
namespace fs = std::filesystem;
namespace eco = orvalis::ecosystem;
using common::Json;
using test::TempDir;

// ---- number format and version order ------------------------------------------------------

TEST(SettingsText, VersionRowText) {
    // The key "pre-tracking" is shown as "до версии 8.2", not as stored. 500 and 0 both take the
    // Russian genitive plural, and a zero count is printed, not left out.
    EXPECT_EQ(version_row_text({"pre-tracking", 500, 0}).toStdString(),
              "   до версии 8.2:  📊 500 кодов · 🖨 0 этикеток");
    // 21 ends in 1 and is not 11, so the noun is singular, "код"; 3 falls in the 2 to 4 group and
    // gives "этикетки". A rule that only asked whether the count equals 1 would fail here.
    EXPECT_EQ(version_row_text({"8.3", 21, 3}).toStdString(), "   8.3:  📊 21 код · 🖨 3 этикетки");
    // Thousands are grouped with U+202F, the narrow no-break space, so 1234567 reads as 1 234 567.
    // An ordinary space would look much the same on screen but fail the comparison. The escape
    // keeps the character visible in the source.
    EXPECT_EQ(version_row_text({"8.4", 1234567, 1000}).toStdString(),
              "   8.4:  📊 1\u202F234\u202F567 кодов · 🖨 1\u202F000 этикеток");
}

// ---- the dialog in the window ----------------------------------------------------------------

// Answers the file dialogs from queues and records how they were asked.
class BackupDesktop : public Desktop {
public:
    // An open dialog has no proposed name, so its entry leaves `proposed` empty.
    struct Ask {
        QString title, proposed, filter;
    };
    // Each call of a file dialog takes one answer from the front. An empty queue answers nullopt,
    // which stands for a cancelled dialog, so a test must queue one path for each dialog it wants
    // answered.
    std::deque<std::optional<QString>> saves, opens;
    std::vector<Ask> asked;
    std::optional<QString> choose_pdf(QWidget*) override { return std::nullopt; }
    std::optional<QString> choose_folder(QWidget*) override { return std::nullopt; }
    QStringList choose_csv_files(QWidget*) override { return {}; }
    std::optional<QString> choose_save_file(QWidget*, const QString& title, const QString& proposed,
                                            const QString& filter) override {
        // Recorded before the answer is taken, so a dialog that ends up cancelled still leaves its
        // entry in `asked`.
        asked.push_back({title, proposed, filter});
        return pop(saves);
    }
    std::optional<QString> choose_open_file(QWidget*, const QString& title, const QString& filter) override {
        asked.push_back({title, {}, filter});
        return pop(opens);
    }
    // The question and the label of the accepting button are joined into one string, so a single
    // comparison checks both. The title is not kept.
    bool confirm(QWidget*, const QString&, const QString& question, const QString& accept) override {
        questions.push_back(question + " [" + accept + "]");
        return accept_restore;
    }
    bool open_url(const QString&, QString*) override { return true; }
    bool open_path(const QString&, QString*) override { return true; }
    // Accepting is the default: a test that does not touch this flag never has a restore stopped
    // by the user's answer.
    bool accept_restore = true;
    QStringList questions;

private:
    // The front element is copied before pop_front(), which destroys it; a reference kept instead
    // would dangle.
    static std::optional<QString> pop(std::deque<std::optional<QString>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

// The status line of a freshly opened dialog. Tests compare against it to show that an action left
// no message, or that a reopened dialog does not keep the message of the one before.
const char* const START_STATUS =
    "Анонимная статистика запусков включена для всех пользователей — это помогает развивать продукт.";

// Each test fills the store first and then calls open_settings(), because window and dialog are
// built on whatever store is in use at that moment. Tests press the real buttons, and the file
// dialogs behind them are answered by desktop_.
class Settings : public ::testing::Test {
protected:
    // The backend is set through a free function and outlives the fixture object, so each test
    // begins by putting an empty memory store in place of the one left before.
    void SetUp() override { state::use_backend(state::make_memory_backend()); }
    void TearDown() override {
        // The window goes first, while the store it worked on is still in use. Switching the
        // backend afterwards takes a file store out of use before dir_, where its files lie, is
        // destroyed.
        window_.reset();
        state::use_backend(state::make_memory_backend());
    }
    // The store kept in files under `store`, as orvalis-cli sees it with ORVALIS_STATE_DIR.
    void use_file_store(const fs::path& store) {
        // orvalis-cli is given only `store` in its environment, so the two folder levels added
        // here must match the ones it adds itself. Otherwise the two would work on different
        // files.
        state::use_backend(state::make_file_backend(store / "VELDRANE" / "Tessarin"));
    }
    // Opens the dialog the way the user does: the header's settings button.
    SettingsDialog* open_settings() {
        // The window is made on the first call, not in SetUp(), so that a test can choose and fill
        // the store before anything reads it. Later calls in the same test reuse the window and
        // only open the dialog again.
        if (!window_) {
            window_ = std::make_unique<MainWindow>(desktop_, nullptr);
            window_->show();
        }
        // The dialog is looked up right after the click, so the click has to return with the
        // dialog open. A dialog that ran its own event loop here would hold the test until it was
        // closed.
        QTest::mouseClick(window_->findChild<QPushButton*>("settings_button"), Qt::LeftButton);
        auto* dialog = window_->findChild<SettingsDialog*>("settings_dialog");
        // ASSERT_NE needs a function returning void, so a missing dialog is only recorded here and
        // null is returned. That is why callers repeat the check with ASSERT_NE before using the
        // pointer.
        EXPECT_NE(dialog, nullptr);
        if (dialog) {
            EXPECT_TRUE(dialog->isVisible());
        }
        return dialog;
    }
    // Finds a child by type as well as object name; the default is QLabel because most lookups
    // read text. Naming the part in the failure message tells which lookup went wrong, since many
    // checks come through here.
    template <class T = QLabel>
    static T* part(QWidget* dialog, const char* name) {
        T* w = dialog->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    static QString text(QWidget* dialog, const char* name) { return part(dialog, name)->text(); }
    static QString status(QWidget* dialog) { return text(dialog, "settings_status"); }
    // The colour is looked for in the label's style sheet, so this checks which palette entry was
    // applied and not what was painted.
    static bool status_in(QWidget* dialog, const char* palette_colour) {
        return part(dialog, "settings_status")->styleSheet().contains(css(palette_colour));
    }
    // Collects the real rows and the placeholder together. A placeholder left standing beside real
    // rows, or rows left from older figures, then shows up as an extra entry and fails the list
    // comparison.
    static QStringList version_rows_shown(QWidget* dialog) {
        QStringList rows;
        for (auto* l : dialog->findChildren<QLabel*>("version_row")) rows << l->text();
        for (auto* l : dialog->findChildren<QLabel*>("version_rows_empty")) rows << l->text();
        return rows;
    }
    // "Готово": the dialog closes and is gone.
    void close(SettingsDialog* dialog) {
        // QPointer turns null when the object is destroyed, so it can be watched after `dialog`
        // itself may no longer be used. The wait runs the event loop, which a deferred deletion
        // needs to take place, for at most five seconds.
        QPointer<SettingsDialog> closing = dialog;
        click(dialog, "settings_done");
        EXPECT_TRUE(QTest::qWaitFor([&] { return closing.isNull(); }, 5000));
    }
    void click(QWidget* dialog, const char* button) { QTest::mouseClick(part<QPushButton>(dialog, button), Qt::LeftButton); }
    static QString q(const fs::path& p) { return QString::fromStdString(p.string()); }
    // Every stored value of both areas as its stored text, to show that nothing changed.
    static std::string store_text() { return common::json_store_text(state::export_all()); }

    // Members are destroyed in reverse order, so window_ must stay below desktop_, which it was
    // given, and dir_ must stay first to outlast both.
    TempDir dir_;
    BackupDesktop desktop_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Settings, ANewInstallationShowsZerosAndThePlaceholderRow) {
    // Counts one launch in an otherwise empty store, which is the 1 expected in the launches line;
    // the code, PDF and print counters stay at zero.
    const Json record = telemetry::track_launch();  // what the launch task stores
    auto* dialog = open_settings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(dialog, "stats_codes"), "Вы обработали уже 0 кодов через программу");
    // The first ten characters of the stored time are its date: "2025-03-14T08:15:00.123Z" gives
    // "2025-03-14". Taking it from the record and not from the clock keeps the test right across
    // midnight.
    EXPECT_EQ(text(dialog, "stats_launches").toStdString(),
              "Запусков: 1 · первый запуск: " + record["first_launch"].get<std::string>().substr(0, 10));
    EXPECT_EQ(text(dialog, "stats_totals"),
              "📕 PDF-файлов обработано: 0\n🖨 Этикеток напечатано: 0 (неудачно: 0)\n🔌 Сканировано через сканер ШК: 0");
    EXPECT_EQ(version_rows_shown(dialog), QStringList{"   (пока пусто — обработайте PDF, чтобы увидеть)"});
    EXPECT_EQ(status(dialog), START_STATUS);
    // What leaves the machine that a user may care about is named, the parts
    // of codes, the printer and the names of the user and the host among it.
    const QString privacy = text(dialog, "privacy_text");
    for (const char* named : {"первые 40 символов кода", "принтер", "файл шаблона", "имя пользователя",
                              "имя компьютера", "публичный IP", "счётчики использования", "самих кодов нет"})
        EXPECT_TRUE(privacy.contains(named)) << named << "\n" << privacy.toStdString();
    // This test stores no hwid itself, so the line must show the one the program has put in the
    // shared area by now.
    EXPECT_TRUE(privacy.endsWith("• Анонимный HWID: " +
                                 QString::fromStdString(state::get_shared("hwid").get<std::string>())));
}

TEST_F(Settings, StatisticsComeFromTheRecordByVersion) {
    // A fixed value, so that the last line of the privacy text can be compared exactly below.
    state::set_shared("hwid", "00ff00ff00ff00ff");
    // The totals equal the sums over the versions: 1000000 + 200000 + 34567 = 1234567 codes and
    // 9000 + 1000 = 10000 labels. The versions are listed out of display order, and 8.3 has
    // scanner codes only.
    state::set("Telemetry", Json::parse(R"({
        "schema_version": 2, "launches": 1500, "first_launch": "2025-03-14T08:15:00.123Z",
        "telemetry_enabled": true,
        "counters": {"codes_recognized_total": 1234567, "pdfs_processed_total": 2048,
                     "prints_success_total": 10000, "prints_failed_total": 3, "scanner_codes_total": 12},
        "counters_by_version": {"8.10": {"codes_recognized_total": 1000000},
                                "8.2": {"codes_recognized_total": 200000, "prints_success_total": 9000},
                                "8.3": {"scanner_codes_total": 12},
                                "pre-tracking": {"codes_recognized_total": 34567, "prints_success_total": 1000}}})"));
    auto* dialog = open_settings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(dialog, "stats_codes"), "Вы обработали уже 1\u202F234\u202F567 кодов через программу");
    EXPECT_EQ(text(dialog, "stats_launches"), "Запусков: 1\u202F500 · первый запуск: 2025-03-14");
    EXPECT_EQ(text(dialog, "stats_totals"), "📕 PDF-файлов обработано: 2\u202F048\n🖨 Этикеток напечатано: 10\u202F000 "
                                            "(неудачно: 3)\n🔌 Сканировано через сканер ШК: 12");
    // "pre-tracking" comes first, then versions by number: 8.2 before 8.10, which plain text order
    // would reverse. 8.3 gets no row, as it has neither recognized codes nor printed labels.
    EXPECT_EQ(version_rows_shown(dialog), (QStringList{"   до версии 8.2:  📊 34\u202F567 кодов · 🖨 1\u202F000 этикеток",
                                                       "   8.2:  📊 200\u202F000 кодов · 🖨 9\u202F000 этикеток",
                                                       "   8.10:  📊 1\u202F000\u202F000 кодов · 🖨 0 этикеток"}));
    EXPECT_TRUE(text(dialog, "privacy_text").endsWith("• Анонимный HWID: 00ff00ff00ff00ff"));
}

// Sending is on for everyone: a stored "off" is put right when the dialog
// opens (and only then is the record written); the switch shows on and
// cannot be turned off.
TEST_F(Settings, TheSendingSwitchIsLockedOnAndSwitchesSendingBackOn) {
    // `written` tells whether opening the dialog must change the stored record. Only an explicit
    // false is rewritten; a record without the field already counts as on and has to stay as it
    // is.
    const struct {
        const char* what;
        const char* record;
        bool written;
    } cases[] = {
        {"off", R"({"schema_version": 2, "launches": 3, "telemetry_enabled": false})", true},
        {"on", R"({"schema_version": 2, "launches": 3, "telemetry_enabled": true})", false},
        {"absent", R"({"schema_version": 2, "launches": 3})", false},
    };
    for (const auto& c : cases) {
        // Each case needs its own store, or the value put right in the first one would carry over
        // into the next.
        state::use_backend(state::make_memory_backend());
        state::set_shared("hwid", "0123456789abcdef");
        state::set("Telemetry", Json::parse(c.record));
        // Read from the backend, below the telemetry functions, so the comparison sees the record
        // as stored and not as those functions interpret it. It is taken before open_settings(),
        // so a write made while the window is built would count too.
        const auto before = state::backend().read(state::Area::Product, "Telemetry");
        auto* dialog = open_settings();
        ASSERT_NE(dialog, nullptr) << c.what;
        auto* sw = part<ToggleSwitch>(dialog, "telemetry_switch");
        EXPECT_TRUE(sw->isChecked()) << c.what;
        EXPECT_FALSE(sw->isEnabled()) << c.what;
        EXPECT_TRUE(telemetry::is_telemetry_enabled()) << c.what;
        EXPECT_EQ(state::backend().read(state::Area::Product, "Telemetry") != before, c.written) << c.what;
        const auto after_open = state::backend().read(state::Area::Product, "Telemetry");
        // Qt does not deliver mouse clicks to a disabled widget, so the switch must stay on. The
        // record read just before serves to show that neither this click nor closing the dialog
        // writes anything.
        QTest::mouseClick(sw, Qt::LeftButton);
        EXPECT_TRUE(sw->isChecked()) << c.what;
        close(dialog);
        EXPECT_EQ(state::backend().read(state::Area::Product, "Telemetry"), after_open) << c.what;
        EXPECT_TRUE(telemetry::is_telemetry_enabled()) << c.what;
        // Without this, open_settings() would reuse the window built on this case's store for the
        // next one.
        window_.reset();
    }
}

// The dialog's backup and orvalis-cli's are the same bytes, on the same
// file store; restoring it on the same machine changes nothing.
TEST_F(Settings, ExportWritesWhatTheCommandLineToolWritesAndRestoresToTheSameValues) {
    // Backups go to a folder of their own, so listing `out` shows exactly what the exports left
    // there, without the store's files.
    const fs::path store = dir_.path() / "store", out = dir_.path() / "out";
    fs::create_directories(out);
    // Has to come before the values are set; they would otherwise land in the memory store, where
    // another process cannot see them.
    use_file_store(store);
    state::set("PrintConfig", Json::parse(R"({"enabled": true, "printer_name": "Принтер «Этикетки»", "template_path": null})"));
    state::set("ScannerConfig", Json::parse(R"({"port": "COM3", "baudrate": 9600, "auto_connect": false})"));
    // Adds the Telemetry record to PrintConfig and ScannerConfig, which makes the three product
    // keys the restore reports further down.
    telemetry::track_launch();
    telemetry::increment_pdf_codes(48);

    auto* dialog = open_settings();
    ASSERT_NE(dialog, nullptr);
    QSignalSpy exported(dialog, &SettingsDialog::exported);
    // The target exists already, with text that is not JSON. Anything left of it would break the
    // byte comparison with the tool's file.
    test::write_file(out / "settings.json", "an older backup, replaced whole");
    desktop_.saves.push_back(q(out / "settings"));  // typed without an extension
    click(dialog, "backup_export");
    ASSERT_EQ(exported.count(), 1);
    EXPECT_EQ(exported.at(0).at(0).toString(), q(out / "settings.json"));
    EXPECT_EQ(status(dialog), "✅ Резервная копия: settings.json");
    EXPECT_TRUE(status_in(dialog, eco::STATUS_SUCCESS));
    ASSERT_EQ(desktop_.asked.size(), 1u);
    EXPECT_EQ(desktop_.asked[0].title, "Сохранить резервную копию настроек");
    EXPECT_EQ(desktop_.asked[0].filter, "Tessarin backup (*.json)");
    // Only the file name is compared, so the proposed folder is left open. On 14 March 2025 the
    // name would be tessarin_ov_backup_20250314.json.
    EXPECT_EQ(QFileInfo(desktop_.asked[0].proposed).fileName().toStdString(),
              "tessarin_ov_backup_" + common::local_time_stamp("%Y%m%d") + ".json");

    // Runs while the window is still open, so the values must already be on disk and readable by a
    // second process, not held back until the program ends.
    const auto cli = test::run_process({test::cli_path(), "backup", "export", (out / "cli.json").string()},
                                       {"ORVALIS_STATE=", "ORVALIS_STATE_DIR=" + store.string()});
    ASSERT_EQ(cli.status, 0) << cli.out << cli.err;
    const std::string mine = test::read_file(out / "settings.json");
    EXPECT_EQ(mine, test::read_file(out / "cli.json"));
    EXPECT_NE(mine.find("Принтер «Этикетки»"), std::string::npos);
    // Written whole under its name: no temporary file stays beside it.
    EXPECT_EQ(test::list_names(out), (std::vector<std::string>{"cli.json", "settings.json"}));

    // Taken after the export, so that the comparison at the end covers the restore alone.
    const std::string before = store_text();
    QSignalSpy restored(dialog, &SettingsDialog::restored);
    desktop_.opens.push_back(q(out / "settings.json"));
    click(dialog, "backup_import");
    EXPECT_EQ(desktop_.asked.back().title, "Выбрать файл с резервной копией");
    EXPECT_EQ(desktop_.asked.back().filter, "Tessarin backup (*.json)");
    EXPECT_EQ(status(dialog), "✅ Восстановлено: 3 ключа продукта + 1 ключ профиля. Перезапустите программу.");
    EXPECT_TRUE(status_in(dialog, eco::STATUS_SUCCESS));
    ASSERT_EQ(restored.count(), 1);
    // The signal carries the product count first and the profile count second, matching the order
    // in the status text.
    EXPECT_EQ(restored.at(0).at(0).toInt(), 3);
    EXPECT_EQ(restored.at(0).at(1).toInt(), 1);
    EXPECT_EQ(store_text(), before);
}

TEST_F(Settings, ARestoreReplacesStoredValuesAndTheFiguresShownFollow) {
    state::set_shared("hwid", "0123456789abcdef");
    state::set("PrintConfig", Json::parse(R"({"enabled": false, "printer_name": "Old", "template_path": null})"));
    telemetry::increment_pdf_codes(10);
    const fs::path file = dir_.path() / "backup.json";
    // Telemetry here has 1234567 codes against the 10 just counted, so old and new figures cannot
    // be confused. "_comment" is left out of the restore and of its counts.
    const Json backup = Json::parse(R"({"product": {
        "PrintConfig": {"enabled": true, "printer_name": "Zebra ZD421", "template_path": null},
        "Telemetry": {"schema_version": 2, "launches": 7, "first_launch": "2024-01-02T03:04:05.006Z",
                      "telemetry_enabled": true,
                      "counters": {"codes_recognized_total": 1234567, "pdfs_processed_total": 5},
                      "counters_by_version": {"8.4": {"codes_recognized_total": 1234567}}},
        "_comment": "skipped"}, "shared": {"hwid": "fedcba9876543210"}})");
    test::write_file(file, common::json_backup_text(backup));

    auto* dialog = open_settings();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(text(dialog, "stats_codes"), "Вы обработали уже 10 кодов через программу");
    // What the block promises is what the restore does.
    EXPECT_TRUE(text(dialog, "backup_text").endsWith(
        "Восстановление заменяет текущие настройки и статистику теми, что сохранены в файле."));
    // Asked first, naming what would be replaced; a refusal changes nothing.
    desktop_.accept_restore = false;
    // A popped answer is gone, so the path is queued once for this refused attempt and again for
    // the accepted one below.
    desktop_.opens.push_back(q(file));
    click(dialog, "backup_import");
    ASSERT_EQ(desktop_.questions.size(), 1);
    // The question counts both areas together, three keys, where the result splits them into 2 +
    // 1. "_comment" is not named, since it would not be restored.
    EXPECT_EQ(desktop_.questions[0].toStdString(),
              "Восстановить настройки и статистику из «backup.json»?\n\nТекущие значения будут заменены сохранёнными в "
              "файле (3 ключа): PrintConfig, Telemetry, hwid.\nЗначения, которых нет в файле, останутся как есть. "
              "[Восстановить]");
    EXPECT_EQ(status(dialog), "Восстановление отменено: ничего не изменено.");
    EXPECT_EQ(state::get("PrintConfig")["printer_name"], "Old");
    EXPECT_EQ(state::get_shared("hwid"), Json("0123456789abcdef"));

    desktop_.accept_restore = true;
    desktop_.opens.push_back(q(file));
    click(dialog, "backup_import");
    EXPECT_EQ(status(dialog), "✅ Восстановлено: 2 ключа продукта + 1 ключ профиля. Перезапустите программу.");
    // Equality with the whole object shows that a key's value is replaced and not merged: nothing
    // of the old Telemetry record, such as its 10 codes, remains.
    EXPECT_EQ(state::get("PrintConfig"), backup["product"]["PrintConfig"]);
    EXPECT_EQ(state::get("Telemetry"), backup["product"]["Telemetry"]);
    EXPECT_TRUE(state::get("_comment").is_null());
    EXPECT_EQ(state::get_shared("hwid"), Json("fedcba9876543210"));
    // The same dialog is still open, so its figures have to be refreshed by the restore itself.
    EXPECT_EQ(text(dialog, "stats_codes"), "Вы обработали уже 1\u202F234\u202F567 кодов через программу");
    EXPECT_EQ(text(dialog, "stats_launches"), "Запусков: 7 · первый запуск: 2024-01-02");
    EXPECT_EQ(version_rows_shown(dialog), QStringList{"   8.4:  📊 1\u202F234\u202F567 кодов · 🖨 0 этикеток"});
    // The header chip belongs to the main window, not the dialog, so the restore has to reach the
    // window as well.
    EXPECT_EQ(window_->findChild<StatusChip*>("codes_chip")->value(),
              QString("1\u202F234\u202F567 кодов"));
}

// A file that is no backup is refused with the reason, nothing stored is
// lost, and the dialog and the window go on working.
TEST_F(Settings, BadBackupFilesAreRefusedAndNothingIsLost) {
    // Messages ending in ": " are prefixes whose reason is left open; the others fix the reason
    // too. In latin1.json the byte E9 is followed by a quote, which is not valid UTF-8. cut.json
    // opens three braces and closes one.
    const struct {
        const char* name;
        std::string content;  // empty: see `make`
        const char* message;
    } cases[] = {
        {"array.json", R"([{"product": {"PrintConfig": {"enabled": true}}}])", "❌ Ошибка импорта: "},
        {"latin1.json", "{\"product\": {\"PrintConfig\": {\"printer_name\": \"caf\xE9\"}}}",
         "❌ Ошибка импорта: файл не в кодировке UTF-8"},
        {"bom.json", "\xEF\xBB\xBF{\"product\": {\"PrintConfig\": {\"enabled\": true}}}",
         "❌ Ошибка импорта: файл не является JSON: в начале текста метка порядка байтов (BOM)"},
        {"product_text.json", R"({"product": "PrintConfig"})", "❌ Ошибка импорта: "},
        {"cut.json", R"({"product": {"PrintConfig": {"enabled": true})", "❌ Ошибка импорта: файл не является JSON: "},
        {"huge.json", {}, "❌ Ошибка импорта: файл слишком большой (50 МБ, допускается не больше 32 МБ)"},
        {"folder.json", {}, "❌ Ошибка импорта: это папка, а не файл"},
        {"pipe.json", {}, "❌ Ошибка импорта: это не обычный файл (канал, устройство или сокет)"},
        {"missing.json", {}, "❌ Ошибка импорта: не удалось открыть файл"},
    };
    const fs::path files = dir_.path() / "files";
    fs::create_directories(files);
    for (const auto& c : cases) {
        const fs::path file = files / c.name;
        // Skips huge, folder and pipe, which are made below, and missing, which must not exist.
        if (!c.content.empty()) test::write_file(file, c.content);
    }
    {
        // 50 MB of well-formed JSON: a backup holding one enormous value.
        const std::string head = R"({"product": {"PrintConfig": {"printer_name": ")", tail = "\"}}}";
        // Head and tail are subtracted from the filler, so the file is exactly 50 × 1048576 =
        // 52428800 bytes. As the JSON is well formed, its size is the only ground for refusing it.
        test::write_file(files / "huge.json", head + std::string((50u << 20) - head.size() - tail.size(), 'x') + tail);
    }
    fs::create_directories(files / "folder.json");
    ASSERT_EQ(::mkfifo((files / "pipe.json").c_str(), 0600), 0);  // a reader would wait on it for ever

    state::set_shared("hwid", "0123456789abcdef");
    state::set("PrintConfig", Json::parse(R"({"enabled": false, "printer_name": "Принтер", "template_path": null})"));
    telemetry::increment_pdf_codes(25);
    auto* dialog = open_settings();
    ASSERT_NE(dialog, nullptr);
    // Taken once the dialog is open, so that anything stored while opening it is not mistaken for
    // an effect of an import.
    const std::string before = store_text();
    QSignalSpy changed(dialog, &SettingsDialog::statusChanged);
    QSignalSpy restored(dialog, &SettingsDialog::restored);
    for (const auto& c : cases) {
        desktop_.opens.push_back(q(files / c.name));
        click(dialog, "backup_import");
        EXPECT_TRUE(status(dialog).startsWith(c.message)) << c.name << ": " << status(dialog).toStdString();
        // Some cases only fix the prefix, so the length check makes sure that a reason follows it.
        EXPECT_GT(status(dialog).size(), QString("❌ Ошибка импорта: ").size()) << c.name;
        EXPECT_TRUE(status_in(dialog, eco::STATUS_ERROR)) << c.name;
        ASSERT_FALSE(changed.isEmpty()) << c.name;
        // The newest signal belongs to the file just tried; its second argument is the error flag.
        EXPECT_TRUE(changed.takeLast().at(1).toBool()) << c.name;
        EXPECT_EQ(store_text(), before) << c.name;
    }
    EXPECT_EQ(restored.count(), 0);
    EXPECT_EQ(text(dialog, "stats_codes"), "Вы обработали уже 25 кодов через программу");

    // Still working: a good backup goes in, the dialog closes, and opens again.
    const fs::path good = dir_.path() / "good.json";
    // With no "shared" part the profile count is 0, and this is still a valid backup. PrintConfig
    // is not in the file, so the printer name stored earlier must survive.
    test::write_file(good, R"({"product": {"ScannerConfig": {"port": "COM4"}}})");
    desktop_.opens.push_back(q(good));
    click(dialog, "backup_import");
    EXPECT_EQ(status(dialog), "✅ Восстановлено: 1 ключ продукта + 0 ключей профиля. Перезапустите программу.");
    EXPECT_EQ(state::get("PrintConfig")["printer_name"], Json("Принтер"));
    close(dialog);
    auto* again = open_settings();
    ASSERT_NE(again, nullptr);
    // The same window opens a new dialog, which starts from the initial status and not from the
    // last import's message.
    EXPECT_EQ(status(again), START_STATUS);
}

TEST_F(Settings, CancellingEitherFileDialogChangesNothing) {
    for (const char* button : {"backup_export", "backup_import"}) {
        auto* dialog = open_settings();
        ASSERT_NE(dialog, nullptr);
        const std::string before = store_text();
        QSignalSpy changed(dialog, &SettingsDialog::statusChanged);
        click(dialog, button);  // no answer queued: cancelled
        EXPECT_EQ(status(dialog), START_STATUS) << button;
        // Even a signal repeating the same text would count as a change, which comparing the label
        // alone would miss.
        EXPECT_TRUE(changed.isEmpty()) << button;
        EXPECT_EQ(store_text(), before) << button;
        close(dialog);
    }
    // dir_ is still empty, so a cancelled export leaves neither a backup nor a temporary file
    // there.
    EXPECT_EQ(test::list_names(dir_.path()), std::vector<std::string>{});
}

TEST_F(Settings, AnExportThatCannotBeWrittenSaysWhyAndLeavesNoFile) {
    state::set("PrintConfig", Json::parse(R"({"enabled": true})"));
    auto* dialog = open_settings();
    ASSERT_NE(dialog, nullptr);
    // The parent folder does not exist, so the write cannot succeed. The empty listing at the end
    // also shows that the export did not create the folder.
    desktop_.saves.push_back(q(dir_.path() / "no such folder" / "backup.json"));
    click(dialog, "backup_export");
    EXPECT_TRUE(status(dialog).startsWith("❌ Ошибка экспорта: ")) << status(dialog).toStdString();
    EXPECT_GT(status(dialog).size(), QString("❌ Ошибка экспорта: ").size());
    EXPECT_TRUE(status_in(dialog, eco::STATUS_ERROR));
    EXPECT_EQ(test::list_names(dir_.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace orvalis::ui

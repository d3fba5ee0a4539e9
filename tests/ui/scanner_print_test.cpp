// The scanner and duplicate-print side of the window, end to end: a real
// serial line (a socat pseudo-terminal pair) into the window, labels printed
// on a cupsd of each test's own, driven through the chips, the dialogs'
// buttons and the window's slots.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <algorithm>
#include <atomic>
#include <deque>
#include <functional>
#include <optional>
#include <set>
#include <thread>

#include "analysis/marking_code.hpp"
#include "common/russian.hpp"
#include "devices/cups_server.hpp"
#include "devices/device_test_support.hpp"
#include "devices/pty_pair.hpp"
#include "devices/scanner.hpp"
#include "ecosystem/ecosystem.hpp"
#include "net/telemetry_client.hpp"
#include "settings/print_config.hpp"
#include "state/state.hpp"
#include "support/http_server.hpp"
#include "support/label_pdf.hpp"
#include "support/test_support.hpp"
#include "telemetry/events.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/batch_print_dialog.hpp"
#include "ui/desktop.hpp"
#include "ui/device_tasks.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/main_window.hpp"
#include "ui/print_dialog.hpp"
#include "ui/scan_panel.hpp"
#include "ui/scan_station.hpp"
#include "ui/scanner_dialog.hpp"
#include "ui/status_chip.hpp"
#include "ui/toggle_switch.hpp"

namespace orvalis::ui {
namespace {
namespace fs = std::filesystem;
namespace eco = orvalis::ecosystem;
using settings::PrintConfig;
using devices::scanner::ScannerConfig;
using test::CupsServer;
using test::PtyPair;
using test::TempDir;

// GS is the ASCII group separator, 0x1D, which ends a variable-length field in a GS1 code. It
// stands as a string of its own because a hex escape takes in every hex digit after it: written
// inside one literal, "\x1d" followed by "93d" would be read as a single longer escape.
const std::string GS = "\x1d";
// Its first twenty characters are 0104603726000023215z: sixteen for the 01 field, then "21", then
// "5z". That is the cut the expected notices show before the ellipsis, so a change to the start of
// this code has to be carried into them.
const std::string LONG_CODE = "0104603726000023215zZ8jLM" + GS + "93dGVz";  // 31 characters

// Records what the window asks of the desktop; opening files always works.
class FakeDesktop : public Desktop {
public:
    // Links and paths go into the same list, in the order asked, so a test can check both how many
    // things were opened and which was the last.
    QStringList opened;
    std::optional<QString> open_answer, save_answer;  // the file dialogs' answers (cancelled when empty)
    std::vector<bool> sounds;                          // the scan sounds played, in order
    std::optional<QString> choose_pdf(QWidget*) override { return std::nullopt; }
    std::optional<QString> choose_folder(QWidget*) override { return std::nullopt; }
    QStringList choose_csv_files(QWidget*) override { return {}; }
    std::optional<QString> choose_save_file(QWidget*, const QString&, const QString&, const QString&) override {
        // The answer is read when the dialog would open, so a test sets save_answer or open_answer
        // before it clicks the button that asks for a file.
        return save_answer;
    }
    std::optional<QString> choose_open_file(QWidget*, const QString&, const QString&) override { return open_answer; }
    // The comma operator records the address first and then yields true, the value returned to the
    // window.
    bool open_url(const QString& url, QString*) override { return opened << url, true; }
    bool open_path(const QString& path, QString*) override { return opened << path, true; }
    void play_scan_sound(bool ok) override { sounds.push_back(ok); }
};

// Owns one main window with its fakes, and drives it by clicks while run_loop_until turns the
// event loop. Settings, counters and the offline event queue live in a memory backend, so nothing
// stored by one test reaches the next. A test sets up its stored configuration first and then
// calls open_window, since the window takes its print mode and the scanner's auto-connect from
// that state as it starts.
class ScannerWindow : public ::testing::Test {
protected:
    void SetUp() override { state::use_backend(state::make_memory_backend()); }
    void TearDown() override {
        // The window goes before the backend is replaced, so whatever it still stores while
        // closing lands in this test's state and not in the fresh one. It also goes before the
        // members of derived fixtures, such as a print server, are destroyed.
        window_.reset();
        state::use_backend(state::make_memory_backend());
    }
    // Opens the window on the state stored so far. Tests that loop over cases reset window_ at the
    // end of each round: assigning here builds the new window before the old one is deleted, so
    // without the reset two windows would be alive at once for a moment.
    void open_window() {
        window_ = std::make_unique<MainWindow>(desktop_, &telemetry_);
        window_->set_templates_dir(QString::fromStdString((dir_.path() / "templates").string()));
        window_->show();
        // The spy starts after the window is shown, so it records only status changes from here
        // on. It replaces the spy of an earlier window, which makes each opened window start with
        // an empty history.
        chip_values_ = std::make_unique<QSignalSpy>(&window_->scan_station(), &ScanStation::scannerStatusChanged);
    }
    QString chip(const char* name) const { return window_->findChild<StatusChip*>(name)->value(); }
    bool wait_chip(const char* name, const QString& value, int ms = 8000) {
        // Polls while the event loop runs, because the listener's news reaches the chip through
        // that loop. The result is false on a timeout, so callers wrap it in an expectation and
        // print the chip's text.
        return test::run_loop_until([&] { return chip(name) == value; }, ms);
    }
    // The scanner chip's values so far, in order.
    QStringList scanner_chip_values() const {
        QStringList v;
        // The signal's first argument is the text. Reading the history rather than the chip
        // catches short states such as "подключение к …", which may be over before a poll sees
        // them.
        for (const auto& args : *chip_values_) v << args[0].toString();
        return v;
    }
    // Opens the dialog as a user does, with a click in the middle of the chip. findChild returns
    // the first match, so an earlier scanner dialog must be gone by now, or the caller gets the
    // old one back. On failure the result is null, and callers assert on it before using it.
    ScannerDialog* open_scanner_dialog() {
        auto* chip = window_->findChild<StatusChip*>("scanner_chip");
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        auto* d = window_->findChild<ScannerDialog*>();
        EXPECT_NE(d, nullptr);
        // EXPECT_NE records the failure but does not stop the function, so the null case has to be
        // kept away from isVisible here.
        if (d) {
            EXPECT_TRUE(test::run_loop_until([d] { return d->isVisible(); }, 2000));
        }
        return d;
    }
    PrintDialog* open_print_dialog() {
        auto* chip = window_->findChild<StatusChip*>("print_chip");
        QTest::mouseClick(chip, Qt::LeftButton, {}, chip->rect().center());
        auto* d = window_->findChild<PrintDialog*>();
        EXPECT_NE(d, nullptr);
        return d;
    }
    template <class D>
    void click(D* dialog, const char* name) {
        // The dialog's type is a template parameter, so "template" is needed for the compiler to
        // read findChild<...> as a template call and not as a comparison.
        auto* b = dialog->template findChild<QPushButton*>(name);
        // A fatal assertion leaves only this helper. The test that called click goes on, so the
        // checks after the click must be able to tell that nothing happened.
        ASSERT_NE(b, nullptr) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    // «Сохранить», and the wait while a chosen template is drawn off the interface thread.
    void save(PrintDialog* d) {
        // Waits for the "checking" text to go away rather than for a particular result, so the
        // same helper serves saves that succeed, saves that are refused and templates that fail.
        // When the check is not running, the condition holds on the first look.
        click(d, "print_save");
        ASSERT_TRUE(test::run_loop_until([&] { return d->status_text() != CHECKING_TEMPLATE; }, 20000));
    }
    template <class D>
    bool wait_status(D* dialog, const std::function<bool(const QString&)>& done, int ms = 8000) {
        return test::run_loop_until([&] { return done(dialog->status_text()); }, ms);
    }
    QStringList snacks() const {
        QStringList texts;
        // Takes the notices that exist at this moment. Tests therefore poll for one they expect,
        // and let the loop run for a while first where they expect none.
        for (const QLabel* l : window_->findChildren<QLabel*>("snack")) texts << l->text();
        return texts;
    }
    QStringList log_lines_starting(const QString& head) const {
        QStringList out;
        // Heads are given without the closing bracket, as "[SCAN " or "[PRINT ", because the time
        // of the line follows them inside the brackets.
        for (const QString& l : window_->log().lines())
            if (l.startsWith(head)) out << l;
        return out;
    }
    // The events of this name waiting in the offline queue (the endpoint is a
    // closed port of this machine, so every event the window sends lands there).
    std::vector<common::Json> queued(const std::string& event) const {
        std::vector<common::Json> out;
        // is_object comes first because value() throws on JSON that is not an object. An entry
        // without an "event" key yields the empty default and so matches no real name.
        for (const auto& e : telemetry::load_queue())
            if (e.is_object() && e.value("event", "") == event) out.push_back(e);
        return out;
    }
    long long counter(const char* name) {
        const auto c = telemetry::get_counters();
        // A counter that has never been raised may be absent from the stored set. It counts as 0,
        // which lets tests state "nothing was attempted" directly.
        return c.contains(name) ? c[name].get<long long>() : 0;
    }
    // Connects through the dialog, as the user would, and waits for the check mark.
    void connect_through_dialog(const std::string& port) {
        // The port is stored with auto-connect off, so the dialog opens with it selected while
        // nothing connects by itself. A later check that auto_connect is true then proves that the
        // connecting stored it.
        devices::scanner::save_config({port, 9600, false});
        ScannerDialog* d = open_scanner_dialog();
        ASSERT_NE(d, nullptr);
        ASSERT_EQ(d->selected_port().toStdString(), port);
        click(d, "scanner_connect");
        // The chip's check mark is the sign that the listener has the port open. Tests write to
        // the line only after this, so no code is sent before somebody reads it.
        ASSERT_TRUE(wait_chip("scanner_chip", QString::fromStdString(port) + " ✓"))
            << chip("scanner_chip").toStdString();
        close_dialog(d);
    }
    // Closes a dialog and waits until it has gone.
    void close_dialog(QDialog* d) {
        d->close();
        // close() alone does not prove the dialog has been deleted; that may need another turn of
        // the event loop. Waiting until the window has no dialog child keeps the next findChild
        // from returning the one just closed. Any other open dialog of the window would hold this
        // up too.
        ASSERT_TRUE(test::run_loop_until([&] { return window_->findChild<QDialog*>() == nullptr; }, 3000));
    }

    TempDir dir_;
    // The window is handed this desktop and the telemetry client below, so both are declared
    // before window_ and are destroyed after it.
    FakeDesktop desktop_;
    net::TelemetryClient telemetry_{"http://127.0.0.1:9/v1/telemetry", "test-secret", ""};
    std::unique_ptr<MainWindow> window_;
    std::unique_ptr<QSignalSpy> chip_values_;
};

// With a spooler of the test's own and its queue "Label_58".
class PrintingWindow : public ScannerWindow {
protected:
    void SetUp() override {
        // The base set-up runs first so that the state is fresh. The queue is added before any
        // window exists, so the dialogs find it at their first listing.
        ScannerWindow::SetUp();
        queue_output_ = cups_.add_queue("Label_58");
    }
    // The tests use this as a running total: it does not drop when a job is done or a queue is
    // removed. Where several batches share the spooler, the earlier value is subtracted.
    std::size_t spooled() const { return cups_.jobs().size(); }
    // A member of the derived fixture is destroyed before the members of its base, so the spooler
    // would go before the window if that were left to the destructors. TearDown's reset of window_
    // gives the right order: first the window and its printing, then the server.
    CupsServer cups_;
    fs::path queue_output_;
};

TEST_F(PrintingWindow, ChipsOpenTheirDialogsWithTheirTooltips) {
    open_window();
    EXPECT_EQ(window_->findChild<StatusChip*>("scanner_chip")->toolTip(), "Нажмите для настройки сканера");
    EXPECT_EQ(window_->findChild<StatusChip*>("print_chip")->toolTip(), "Нажмите для настройки печати дубля");
    ScannerDialog* s = open_scanner_dialog();
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->windowTitle(), "Настройка сканера ШК");
    click(s, "scanner_close");
    // The button asks the dialog to close and its deletion may follow later, so the test waits for
    // it to be gone before the other chip is clicked.
    EXPECT_TRUE(test::run_loop_until([&] { return window_->findChild<ScannerDialog*>() == nullptr; }, 2000));
    PrintDialog* p = open_print_dialog();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->windowTitle(), "Настройка печати дубля");
}

TEST(ScannerChip, ValueFollowsTheStatusAndThePort) {
    using devices::scanner::ScannerStatus;
    // Each named status is tried with a port and, where the text differs, without one. Without a
    // port the brackets and the name are left out altogether: "ошибка (COM4)" becomes "ошибка",
    // not "ошибка ()".
    const struct {
        ScannerStatus status;
        const char* port;
        QString text;
        const char* colour;
    } cases[] = {
        {ScannerStatus::Connected, "COM3", "COM3 ✓", eco::STATUS_SUCCESS},
        {ScannerStatus::Connected, "", "подключён", eco::STATUS_SUCCESS},
        {ScannerStatus::Connecting, "COM4", "подключение к COM4…", eco::STATUS_INFO},
        {ScannerStatus::Connecting, "", "подключение…", eco::STATUS_INFO},
        {ScannerStatus::Error, "COM4", "ошибка (COM4)", eco::STATUS_ERROR},
        {ScannerStatus::Error, "", "ошибка", eco::STATUS_ERROR},
        {ScannerStatus::Stopped, "COM3", "не подключён", eco::TEXT_MUTED},
        {static_cast<ScannerStatus>(99), "", "не подключён", eco::TEXT_MUTED},  // none of the named ones
    };
    for (const auto& c : cases) {
        const auto [text, colour] = format_scanner_value(c.status, c.port);
        // The status is printed as its number, since a scoped enum has no stream output of its
        // own.
        const int which = static_cast<int>(c.status);
        EXPECT_EQ(text, c.text) << which;
        EXPECT_EQ(colour, QColor(c.colour)) << which;
    }
}

TEST(PrintNotice, CutsTheCodeToTwentyCharactersAndAlwaysShowsTheEllipsisAndAFailuresReason) {
    // The cut counts characters, not bytes. The Cyrillic code has 22 letters and is shown up to
    // "Т", the twentieth; twenty bytes of its UTF-8 would give ten letters. The ten-digit code is
    // not shortened, yet gets the ellipsis. A reason passed with a success is left out, and a
    // failure without one ends at the printer's name, with no dash.
    const struct {
        bool ok;
        std::string code;
        std::string reason;
        QString text;
    } cases[] = {
        {true, "0123456789", "", "✅ 0123456789… → Zebra"},
        {true, LONG_CODE, "Отправлено на «Zebra»", "✅ 0104603726000023215z… → Zebra"},
        {false, "АБВГДЕЁЖЗИЙКЛМНОПРСТУФ", "", "❌ АБВГДЕЁЖЗИЙКЛМНОПРСТ… → Zebra"},
        {false, "0123456789", "Ошибка печати: сервер печати не ответил за 30 с",
         "❌ 0123456789… → Zebra — Ошибка печати: сервер печати не ответил за 30 с"},
    };
    for (const auto& c : cases) EXPECT_EQ(print_notice_text(c.ok, c.code, "Zebra", c.reason), c.text);
}

TEST_F(PrintingWindow, AScannedCodeIsPrintedCountedAndShown) {
    PtyPair line(dir_.path());
    // The last false switches off "only marking codes". The first code below is ten plain digits
    // and would otherwise be refused before it reached the printer.
    settings::save_print_config(PrintConfig{true, "Label_58", "", false});
    open_window();
    EXPECT_EQ(chip("print_chip"), "ВКЛ → Label_58");
    const QString port = QString::fromStdString(line.port());
    connect_through_dialog(line.port());
    // The whole history is compared, so an extra or missing step fails as well: one "connecting",
    // then one "connected".
    EXPECT_EQ(scanner_chip_values(), (QStringList{"подключение к " + port + "…", port + " ✓"}));
    const ScannerConfig stored = devices::scanner::load_config();
    EXPECT_EQ(stored.port, line.port());
    EXPECT_TRUE(stored.auto_connect);

    const struct {
        std::string code;
        QString snack;
    } cases[] = {
        {"0123456789", "✅ 0123456789… → Label_58"},
        {LONG_CODE, "✅ 0104603726000023215z… → Label_58"},
    };
    // The spy must exist before the first write, or a code handled early would be missed and the
    // count would never reach n.
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    int n = 0;
    for (const auto& c : cases) {
        ++n;
        // CR LF must end a code once. If the LF counted as a second end with an empty code, the
        // handled count would run ahead of n and the next round would see it.
        line.write(c.code + "\r\n");
        ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == n; }, 10000)) << c.code;
        EXPECT_EQ(handled.back()[0].toString().toStdString(), c.code);
        // Checked without a wait: with printing on, codeHandled comes after the label has reached
        // the spooler. The notice is polled for below because it appears on its own time.
        EXPECT_EQ(spooled(), static_cast<std::size_t>(n));
        ASSERT_TRUE(test::run_loop_until([&] { return snacks().contains(c.snack); }, 3000))
            << snacks().join(" | ").toStdString();
        const QStringList scans = log_lines_starting("[SCAN ");
        ASSERT_EQ(scans.size(), n);
        // The expected words come from the same check the station uses, so this test follows a
        // change in the wording of a reason. What it fixes is that the log carries the verdict
        // and, for a code that fails, why.
        const analysis::CodeCheck structure = analysis::check_marking_code(c.code);
        const QString words =
            QString::fromStdString(structure.ok ? "✓ код маркировки" : "❌ не код маркировки: " + structure.reason);
        EXPECT_TRUE(scans.back().endsWith("] " + QString::fromStdString(c.code) + " — " + words))
            << scans.back().toStdString();
        // Together with endsWith this pins the width of the time without knowing it. "[SCAN
        // 12:34:56] " has 16 characters, so for "0123456789" the line must have 16 + 10 + 3 for
        // the dash and its blanks, plus the words.
        EXPECT_EQ(scans.back().size(),
                  QString("[SCAN 12:34:56] ").size() + QString::fromStdString(c.code).size() + 3 + words.size());
        const QStringList prints = log_lines_starting("[PRINT ");
        ASSERT_EQ(prints.size(), n);
        EXPECT_TRUE(prints.back().endsWith("] ✅ Отправлено на «Label_58»")) << prints.back().toStdString();
    }
    const auto jobs = cups_.jobs();
    for (const auto& j : jobs) EXPECT_EQ(j.title, "Tessarin DataMatrix label");
    EXPECT_EQ(counter(telemetry::SCANNER_CODES_TOTAL), 2);
    EXPECT_EQ(counter(telemetry::PRINTS_ATTEMPTED_TOTAL), 2);
    EXPECT_EQ(counter(telemetry::PRINTS_SUCCESS_TOTAL), 2);
    EXPECT_EQ(counter(telemetry::PRINTS_FAILED_TOTAL), 0);
    // One event of each kind per code, sent from the window's own loop.
    ASSERT_TRUE(test::run_loop_until([&] { return queued("print_label").size() == 2; }, 3000));
    // Read without its own wait, right after both print events have been seen in the queue.
    EXPECT_EQ(queued("scanner_scan").size(), 2u);
    for (const auto& e : queued("print_label")) {
        EXPECT_EQ(e.value("printer", ""), "Label_58");
        EXPECT_EQ(e.value("mode", ""), "duplicate");
        EXPECT_TRUE(e.value("success", false));
    }
}

TEST_F(PrintingWindow, WithoutThePrintModeOrAPrinterCodesAreCountedButNotPrinted) {
    // The first case has a printer but the mode off, the second the mode on but no printer.
    // Neither sets "only marking codes", which is then on by default. Even so no refusal may
    // appear for these codes, so a missing printer has to be noticed before the structure of a
    // code is judged.
    const PrintConfig cases[] = {{false, "Label_58", ""}, {true, "", ""}};
    for (const auto& config : cases) {
        // Each round starts with new state, so the counters begin at 0 again. The log starts
        // afresh because the window is new.
        state::use_backend(state::make_memory_backend());
        PtyPair line(dir_.path());
        settings::save_print_config(config);
        open_window();
        connect_through_dialog(line.port());
        QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
        // A lone LF and a lone CR each end a code, so this one write must yield exactly two.
        line.write("CODE-1\nCODE-2\r");
        ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 2; }, 10000));
        // The condition never holds, so this simply turns the event loop for 200 ms and its result
        // is ignored. It gives an unwanted label or notice the time to show up before the checks
        // that there is none.
        test::run_loop_until([] { return false; }, 200);
        EXPECT_EQ(counter(telemetry::SCANNER_CODES_TOTAL), 2);
        EXPECT_EQ(counter(telemetry::PRINTS_ATTEMPTED_TOTAL), 0);
        EXPECT_EQ(log_lines_starting("[SCAN ").size(), 2);
        EXPECT_TRUE(log_lines_starting("[PRINT ").isEmpty());
        EXPECT_TRUE(snacks().isEmpty());
        EXPECT_EQ(spooled(), 0u);
        // Closes the window while this round's serial line still exists, since the line is
        // destroyed at the end of the loop body.
        window_.reset();
    }
}

TEST_F(PrintingWindow, WithOnlyMarkingCodesOtherCodesAreRefusedWithTheirReasonAndNotCounted) {
    // The parts are field 01 with a 14-digit GTIN, field 21 with the serial, a separator, and
    // field 93. For GTIN 04601234567893 the first thirteen digits, weighted 3, 1, 3 and so on, sum
    // to 117, so the check digit is 3. The last case below ends its GTIN in 4 and differs in
    // nothing else.
    const std::string marking_code = "0104601234567893" "21" "5Ab'Cd%ef(9-_" + GS + "93dGVz";
    ASSERT_TRUE(analysis::check_marking_code(marking_code).ok) << analysis::check_marking_code(marking_code).reason;
    PtyPair line(dir_.path());
    settings::save_print_config(PrintConfig{true, "Label_58", ""});  // only marking codes: the default
    open_window();
    connect_through_dialog(line.port());
    const struct {
        const char* what;
        std::string code;
        bool printed;
    } cases[] = {
        {"an EAN-13", "4601234567893", false},
        {"a marking code", marking_code, true},
        {"a wrong GTIN check digit", "0104601234567894" "21" "5Ab'Cd%ef(9-_" + GS + "93dGVz", false},
    };
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    // A refused code raises a notice just as a printed one does, so the count of notices must keep
    // step with the count of codes.
    QSignalSpy notices(&window_->scan_station(), &ScanStation::printNotice);
    int n = 0;
    std::size_t jobs = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ++n;
        line.write(c.code + "\r\n");
        ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == n; }, 10000));
        ASSERT_TRUE(test::run_loop_until([&] { return notices.count() == n; }, 3000));
        // The expected total grows for the printed case alone: 0, 1, 1 over the three codes.
        // Comparing the total after each code shows which of them wrongly reached the spooler.
        jobs += c.printed ? 1 : 0;
        EXPECT_EQ(spooled(), jobs);
        const QString notice = notices.back()[0].toString();
        const QString line_text = log_lines_starting("[PRINT ").back();
        if (c.printed) {
            EXPECT_EQ(notice, "✅ 0104601234567893215A… → Label_58");
            EXPECT_EQ(notices.back()[1].value<QColor>(), QColor(eco::STATUS_SUCCESS));
            EXPECT_TRUE(line_text.endsWith("] ✅ Отправлено на «Label_58»")) << line_text.toStdString();
        } else {
            // The reason is asked from the check itself and must not be empty, or the comparison
            // below would accept a refusal that does not say why.
            const QString reason = QString::fromStdString(analysis::check_marking_code(c.code).reason);
            ASSERT_FALSE(reason.isEmpty());
            EXPECT_EQ(notice, "⛔ Не напечатано: " + reason);
            // A refusal has the warning colour, not the error colour: the printer did nothing
            // wrong and nothing was sent to it.
            EXPECT_EQ(notices.back()[1].value<QColor>(), QColor(eco::STATUS_WARNING));
            EXPECT_TRUE(line_text.startsWith("[PRINT ")) << line_text.toStdString();
            EXPECT_TRUE(line_text.endsWith("] ⛔ Не напечатано: " + reason)) << line_text.toStdString();
            EXPECT_EQ(line_text.size(), QString("[PRINT 12:34:56] ⛔ Не напечатано: ").size() + reason.size());
        }
        ASSERT_TRUE(test::run_loop_until([&] { return snacks().contains(notice); }, 3000))
            << snacks().join(" | ").toStdString();
    }
    EXPECT_EQ(log_lines_starting("[SCAN ").size(), 3);
    EXPECT_EQ(log_lines_starting("[PRINT ").size(), 3);
    // A refused code is no print attempt: only the printed one is counted and reported.
    const std::vector<long long> counted{counter(telemetry::SCANNER_CODES_TOTAL),
                                         counter(telemetry::PRINTS_ATTEMPTED_TOTAL),
                                         counter(telemetry::PRINTS_SUCCESS_TOTAL),
                                         counter(telemetry::PRINTS_FAILED_TOTAL)};
    EXPECT_EQ(counted, (std::vector<long long>{3, 1, 1, 0})) << "scanned, attempted, succeeded, failed";
    // All three scans are reported, refused or not. Only after they are in the queue is the single
    // print event counted.
    ASSERT_TRUE(test::run_loop_until([&] { return queued("scanner_scan").size() == 3; }, 3000));
    EXPECT_EQ(queued("print_label").size(), 1u);
}

TEST_F(PrintingWindow, ABurstOfCodesIsPrintedInOrderNoneTwiceNoneLost) {
    constexpr int N = 200;
    PtyPair line(dir_.path());
    // "Only marking codes" is off because the codes made below put a running number where the
    // GTIN's check digit would be.
    settings::save_print_config(PrintConfig{true, "Label_58", "", false});
    open_window();
    connect_through_dialog(line.port());
    std::vector<std::string> codes;
    std::string burst;
    for (int i = 0; i < N; ++i) {
        // Starting at 100000 keeps the number six digits wide, so the codes run from
        // 0104607000100000… to 0104607000100199… with equal lengths. No two are alike, which lets
        // the comparison show a lost, doubled or swapped code.
        codes.push_back("0104607000" + std::to_string(100000 + i) + "215" + GS + "93Zx9/");
        burst += codes.back() + "\r\n";
    }
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    // Everything goes out in one write, so the reader has to cut codes out of chunks that may
    // begin or end in the middle of one.
    line.write(burst);
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == N; }, 120000)) << handled.count();
    // The log tells every scan in the order sent, and a print for each (the
    // labels follow the reading on their own thread, never holding it up).
    std::vector<std::string> scanned;
    int printed = 0;
    for (const QString& l : window_->log().lines()) {
        if (l.startsWith("[SCAN ")) {
            // The code lies between the first "] " and the last " — " of the line, and the 2 steps
            // over the bracket and its blank. This holds as long as the check's words have no " —
            // " of their own, as they do have for an EAN.
            const int from = l.indexOf("] ") + 2;
            scanned.push_back(l.mid(from, l.lastIndexOf(" — ") - from).toStdString());
        }
        if (l.startsWith("[PRINT ")) {
            ++printed;
            EXPECT_TRUE(l.endsWith("] ✅ Отправлено на «Label_58»")) << l.toStdString();
        }
    }
    // One comparison of the two lists covers order, loss and repetition together.
    EXPECT_EQ(scanned, codes);
    EXPECT_EQ(printed, N);
    const auto jobs = cups_.jobs();
    EXPECT_EQ(jobs.size(), static_cast<std::size_t>(N));
    std::set<int> ids;
    for (const auto& j : jobs) ids.insert(j.id);
    // The jobs' numbers are put in a set to show that N different jobs were spooled, not one job
    // listed several times.
    EXPECT_EQ(ids.size(), static_cast<std::size_t>(N));
    EXPECT_EQ(counter(telemetry::PRINTS_SUCCESS_TOTAL), N);
}

TEST_F(ScannerWindow, UnpluggedScannerShowsTheErrorAndTheChipRecoversWhenItIsBack) {
    PtyPair line(dir_.path());
    open_window();
    const QString port = QString::fromStdString(line.port());
    connect_through_dialog(line.port());
    line.unplug();
    // The chip has to leave the connected state by itself, without a click. The limit is longer
    // than usual, since the listener must first notice the loss and, below, find the port again.
    ASSERT_TRUE(wait_chip("scanner_chip", "ошибка (" + port + ")", 12000)) << chip("scanner_chip").toStdString();
    line.plug();
    ASSERT_TRUE(wait_chip("scanner_chip", port + " ✓", 12000)) << chip("scanner_chip").toStdString();
    const QStringList v = scanner_chip_values();
    EXPECT_TRUE(v.contains("подключение к " + port + "…"));
    // And codes come through again.
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    line.write("AFTER\r");
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 1; }, 5000));
    EXPECT_EQ(handled[0][0].toString(), "AFTER");
}

TEST_F(ScannerWindow, StoredAutoConnectConnectsAtStartWithoutAClick) {
    const struct {
        const char* what;
        bool auto_connect;
        bool plugged_at_start;
    } cases[] = {
        {"connected last time", true, true},
        {"connected last time, scanner plugged in later", true, false},
        {"disconnected last time", false, true},
    };
    for (const auto& c : cases) {
        PtyPair line(dir_.path());
        // Unplugged before the window opens, so the first attempt at the port has to fail and the
        // later success can only come from the listener trying again.
        if (!c.plugged_at_start) line.unplug();
        const QString port = QString::fromStdString(line.port());
        devices::scanner::save_config({line.port(), 9600, c.auto_connect});
        open_window();
        if (!c.auto_connect) {
            // That nothing connects can only be shown by waiting. A second of the running loop
            // gives an unwanted connection its chance before the chip and the listener are
            // checked.
            test::run_loop_until([] { return false; }, 1000);
            EXPECT_EQ(chip("scanner_chip"), "не подключён") << c.what;
            EXPECT_EQ(window_->scan_station().listener(), nullptr) << c.what;
        } else if (!c.plugged_at_start) {
            // The error must be seen before the line is plugged in. Otherwise a listener that was
            // merely slow to start would pass for one that recovers.
            EXPECT_TRUE(wait_chip("scanner_chip", "ошибка (" + port + ")", 5000)) << c.what;
            line.plug();
            EXPECT_TRUE(wait_chip("scanner_chip", port + " ✓", 12000)) << c.what;
        } else {
            EXPECT_TRUE(wait_chip("scanner_chip", port + " ✓", 5000)) << c.what;
            QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
            line.write("AT-START\n");
            EXPECT_TRUE(test::run_loop_until([&] { return handled.count() == 1; }, 5000)) << c.what;
        }
        // The window and its listener go before the serial line of this round is destroyed, and
        // before the state is replaced for the next case.
        window_.reset();
        state::use_backend(state::make_memory_backend());
    }
}

TEST_F(ScannerWindow, ConnectingAnotherPortReplacesTheListener) {
    PtyPair first(dir_.path()), second(dir_.path());
    open_window();
    connect_through_dialog(first.port());
    // Forgets the first connection, so the history below holds only the change from one port to
    // the other.
    chip_values_->clear();
    const QString b = QString::fromStdString(second.port());
    connect_through_dialog(second.port());
    // The old listener is reported as stopped before the new one starts connecting. In the other
    // order the late "не подключён" would overwrite the new port's state on the chip.
    EXPECT_EQ(scanner_chip_values(), (QStringList{"не подключён", "подключение к " + b + "…", b + " ✓"}));
    EXPECT_EQ(window_->scan_station().listener()->port(), second.port());
    // Only the new port is read.
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    // The old port is written first, so a listener still reading it would most likely deliver
    // "OLD" ahead of "NEW". The further 700 ms below catch it if it comes second.
    first.write("OLD\r");
    second.write("NEW\r");
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() >= 1; }, 5000));
    test::run_loop_until([] { return false; }, 700);
    ASSERT_EQ(handled.count(), 1);
    EXPECT_EQ(handled[0][0].toString(), "NEW");
}

TEST_F(ScannerWindow, ScannerDialogAnswersEachButton) {
    PtyPair line(dir_.path());
    const QString port = QString::fromStdString(line.port());
    // The number of ports depends on the machine, so the expected text is built from a listing
    // made here, with the verb and the noun in the form that number needs.
    const std::size_t ports_found = devices::scanner::list_available_ports().size();
    const struct {
        const char* what;
        bool with_port;  // the stored port is the line's, else none
        int baudrate;
        const char* button;
        QString status;  // the status line at the end
        const char* colour;
    } cases[] = {
        {"test without a port", false, 9600, "scanner_test", "Выберите порт", eco::STATUS_ERROR},
        {"connect without a port", false, 9600, "scanner_connect", "Выберите порт", eco::STATUS_ERROR},
        {"test of a free port", true, 9600, "scanner_test", "Порт " + port + " доступен", eco::STATUS_SUCCESS},
        {"disconnect with no listener", true, 19200, "scanner_disconnect", "Отключено", eco::TEXT_SECONDARY},
        {"refresh", true, 9600, "scanner_refresh",
         QString::fromStdString("Обновлено: " + std::string(common::plural(ports_found, common::verbs::FOUND_LOWER)) + " " +
                                common::count(ports_found, common::nouns::PORT)),
         eco::TEXT_SECONDARY},
    };
    // The window opens before any configuration is stored. The auto-connect saved in each round
    // below therefore starts no listener, and the chip must stay at "не подключён" throughout.
    open_window();
    for (const auto& c : cases) {
        // auto_connect is stored as true so that the disconnect case can show it being cleared,
        // while the port and the rate of 19200 stay as they were.
        const ScannerConfig stored{c.with_port ? line.port() : "", c.baudrate, true};
        devices::scanner::save_config(stored);
        ScannerDialog* d = open_scanner_dialog();
        ASSERT_NE(d, nullptr);
        QSignalSpy shown(d, &ScannerDialog::statusShown);
        auto* b = d->findChild<QPushButton*>(c.button);
        if (std::string(c.button) == "scanner_disconnect") {
            EXPECT_FALSE(b->isEnabled()) << "no listener: nothing to disconnect";
            // A click on a disabled button does nothing, so the slot is called by name to reach
            // the answer it gives when there is no listener.
            QMetaObject::invokeMethod(d, "do_disconnect");
        } else {
            QTest::mouseClick(b, Qt::LeftButton);
        }
        EXPECT_TRUE(wait_status(d, [&](const QString& s) { return s == c.status; })) << c.what << ": "
                                                                                      << d->status_text().toStdString();
        ASSERT_FALSE(shown.isEmpty());
        // The signal carries the text and its colour. The last one counts, since a port test also
        // shows a passing "checking" status first.
        EXPECT_EQ(shown.back()[1].value<QColor>(), QColor(c.colour)) << c.what;
        EXPECT_EQ(chip("scanner_chip"), "не подключён") << c.what;
        EXPECT_EQ(d->selected_port().toStdString(), stored.port) << c.what << ": the selection stays";
        if (std::string(c.button) == "scanner_disconnect") {
            const ScannerConfig after = devices::scanner::load_config();
            EXPECT_FALSE(after.auto_connect);
            EXPECT_EQ(after.port, line.port());
            EXPECT_EQ(after.baudrate, 19200);
        }
        close_dialog(d);
    }
}

TEST_F(ScannerWindow, AStoredBaudRateOutsideTheOfferedOnesIsUsedAsItIs) {
    devices::scanner::save_config({"/dev/orvalis-nowhere", 4800, false});
    open_window();
    ScannerDialog* d = open_scanner_dialog();
    ASSERT_NE(d, nullptr);
    // The rate 4800 is none of the five offered, so the box has no selection (index -1) and the
    // dialog must still return the stored value. Falling back to an offered rate would change the
    // setting at the next connect without a word.
    EXPECT_EQ(d->selected_baudrate(), 4800);
    EXPECT_EQ(d->selected_port(), "/dev/orvalis-nowhere");
    auto* baud = d->findChild<QComboBox*>("scanner_baud");
    ASSERT_EQ(baud->count(), 5);
    EXPECT_EQ(baud->currentIndex(), -1);
    // Once the user picks an offered rate, that choice takes the place of the stored one.
    baud->setCurrentIndex(4);
    EXPECT_EQ(d->selected_baudrate(), 115200);
    // The port that is not there: "Тест" says so in the system's words.
    click(d, "scanner_test");
    EXPECT_TRUE(wait_status(d, [](const QString& s) { return s.startsWith("Ошибка: "); }))
        << d->status_text().toStdString();
}

TEST_F(ScannerWindow, APortThatVanishesDuringTheTestIsAnErrorAndTheWindowGoesOn) {
    PtyPair line(dir_.path());
    devices::scanner::save_config({line.port(), 9600, false});
    open_window();
    ScannerDialog* d = open_scanner_dialog();
    ASSERT_NE(d, nullptr);
    click(d, "scanner_test");
    // The window stays responsive while the test waits on the port.
    EXPECT_TRUE(wait_status(d, [&](const QString& s) { return s.startsWith("Проверка"); }, 1000));
    // Sleeps without turning the event loop while the port test goes on in its own thread, so the
    // line is pulled in the middle of the test. The test of the port has to take longer than this
    // for the case to mean anything.
    QThread::msleep(300);
    line.unplug();
    EXPECT_TRUE(wait_status(d, [](const QString& s) { return s.startsWith("Ошибка: "); }, 5000))
        << d->status_text().toStdString();
    // Plugged back, the same dialog connects.
    line.plug();
    // The failed test must have released both the dialog and the port, or this connection could
    // not be made.
    click(d, "scanner_connect");
    EXPECT_TRUE(wait_chip("scanner_chip", QString::fromStdString(line.port()) + " ✓"));
}

TEST_F(ScannerWindow, DisconnectStopsTheListenerAndStoresIt) {
    PtyPair line(dir_.path());
    open_window();
    connect_through_dialog(line.port());
    ScannerDialog* d = open_scanner_dialog();
    ASSERT_NE(d, nullptr);
    auto* off = d->findChild<QPushButton*>("scanner_disconnect");
    ASSERT_TRUE(off->isEnabled());
    QTest::mouseClick(off, Qt::LeftButton);
    EXPECT_TRUE(wait_status(d, [](const QString& s) { return s == "Отключено"; }));
    EXPECT_TRUE(wait_chip("scanner_chip", "не подключён"));
    EXPECT_EQ(window_->scan_station().listener(), nullptr);
    EXPECT_FALSE(devices::scanner::load_config().auto_connect);
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    line.write("NOBODY\r");
    // Lets the loop run long enough for a listener that had outlived the disconnect to deliver the
    // code.
    test::run_loop_until([] { return false; }, 700);
    EXPECT_EQ(handled.count(), 0);
}

// ---- device work on the dialogs' own threads ----------------------------------------------------

TEST(DeviceTasks, AnAnswerOrTheReasonOfAThrowComesBackOnTheOwnersThread) {
    // A task ends in one of three ways: a value, a std::exception whose what() becomes the reason,
    // or anything else thrown, which has no text and gets the fixed words "неизвестная ошибка". An
    // exception that got out of the worker thread would end the whole program.
    const struct {
        const char* what;
        std::function<int()> work;
        std::optional<int> result;  // else the failure
        QString reason;
    } cases[] = {
        {"an answer", [] { return 7; }, 7, {}},
        {"a std::exception", []() -> int { throw std::runtime_error("порт занят другим процессом"); }, std::nullopt,
         "порт занят другим процессом"},
        {"something else thrown", []() -> int { throw 42; }, std::nullopt, "неизвестная ошибка"},
    };
    for (const auto& c : cases) {
        DeviceTasks tasks;
        std::optional<int> got;
        std::optional<QString> failed;
        QThread* answered_on = nullptr;
        // Both callbacks note the thread they run on. They write to locals of the test without a
        // lock, which is right only because they are called on the owner's thread.
        tasks.run<int>(
            c.work, [&](const int& r) { got = r, answered_on = QThread::currentThread(); },
            [&](const QString& reason) { failed = reason, answered_on = QThread::currentThread(); });
        ASSERT_TRUE(test::run_loop_until([&] { return got || failed; }, 5000)) << c.what;
        // Comparing the optionals covers both outcomes: for a throw, an empty result is expected
        // as well as the reason.
        EXPECT_EQ(got, c.result) << c.what;
        EXPECT_EQ(failed.has_value(), !c.result.has_value()) << c.what;
        EXPECT_EQ(failed.value_or(QString()), c.reason) << c.what;
        EXPECT_EQ(answered_on, QThread::currentThread()) << c.what;
    }
}

TEST(DeviceTasks, DestroyingTheOwnerWaitsForItsTaskAndDropsTheAnswer) {
    // started and ended are atomic because the worker writes them while this thread reads.
    // answered can be a plain bool, as the callbacks run on this thread.
    std::atomic<bool> started{false}, ended{false};
    bool answered = false;
    auto tasks = std::make_unique<DeviceTasks>();
    tasks->run<int>(
        [&] {
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            ended = true;
            return 1;
        },
        [&](const int&) { answered = true; }, [&](const QString&) { answered = true; });
    // The owner is destroyed only after the work has begun, so the reset below meets a task in
    // mid-run and not one that has yet to start.
    ASSERT_TRUE(test::run_loop_until([&] { return started.load(); }, 5000));
    EXPECT_EQ(tasks->running(), 1);
    // The destructor has to block for what is left of the 400 ms. The work refers to locals of
    // this test, so work that outlived its owner could touch variables that are gone.
    tasks.reset();
    EXPECT_TRUE(ended) << "the work outlived its owner";
    // If the answer had been queued for this thread, this turn of the loop would deliver it and
    // answered would become true.
    test::run_loop_until([] { return false; }, 200);
    EXPECT_FALSE(answered) << "an answer reached an owner that had gone";
}

// Tries the scanner dialog without a main window or a real device: the port name is only stored,
// and set_port_test puts a function of the test's own in place of the real check. The dialogs are
// built inside the tests, after SetUp, so they find the stored port and rate.
class ScannerDialogWork : public ::testing::Test {
protected:
    void SetUp() override {
        state::use_backend(state::make_memory_backend());
        devices::scanner::save_config({"/dev/orvalis-test-port", 9600, false});
    }
    void TearDown() override { state::use_backend(state::make_memory_backend()); }
    void click_test(ScannerDialog& d) { QTest::mouseClick(d.findChild<QPushButton*>("scanner_test"), Qt::LeftButton); }
    ScanStation station_{nullptr};
};

TEST_F(ScannerDialogWork, APortTestThatThrowsIsShownAsItsFailureAndTheNextTestRuns) {
    ScannerDialog d(station_);
    d.show();
    QSignalSpy shown(&d, &ScannerDialog::statusShown);
    // The replacement throws on the dialog's worker thread. The dialog must turn that into an
    // error status, with the text of the exception after "Ошибка: ".
    d.set_port_test([](const std::string&, int) -> devices::ResultPair {
        throw std::runtime_error("нет доступа к устройству");
    });
    click_test(d);
    ASSERT_TRUE(test::run_loop_until([&] { return d.status_text() == "Ошибка: нет доступа к устройству"; }, 5000))
        << d.status_text().toStdString();
    EXPECT_EQ(shown.back()[1].value<QColor>(), QColor(eco::STATUS_ERROR));
    // The failed test is over: the button works again.
    d.set_port_test([](const std::string& port, int rate) -> devices::ResultPair {
        return {true, "Порт " + port + " доступен @ " + std::to_string(rate)};
    });
    click_test(d);
    EXPECT_TRUE(test::run_loop_until(
        [&] { return d.status_text() == "Порт /dev/orvalis-test-port доступен @ 9600"; }, 5000))
        << d.status_text().toStdString();
}

TEST_F(ScannerDialogWork, ClosingTheDialogDuringAPortTestWaitsForIt) {
    std::atomic<bool> started{false}, ended{false};
    auto d = std::make_unique<ScannerDialog>(station_);
    // The function refers to the flags of this test, so it must have finished before the dialog's
    // destructor returns.
    d->set_port_test([&](const std::string&, int) -> devices::ResultPair {
        started = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        ended = true;
        return {true, "Порт доступен"};
    });
    d->show();
    click_test(*d);
    ASSERT_TRUE(test::run_loop_until([&] { return started.load(); }, 5000));
    EXPECT_TRUE(d->status_text().startsWith("Проверка ")) << d->status_text().toStdString();
    d->close();
    // close() only hides a dialog owned by the test; it is the destruction that has to wait for
    // the port test.
    d.reset();
    EXPECT_TRUE(ended) << "the port test outlived its dialog";
    test::run_loop_until([] { return false; }, 200);
}

// ---- the print dialog ------------------------------------------------------------------------

TEST_F(PrintingWindow, PrinterDropDownsFirstValue) {
    // Queues are listed with "Label_58" ahead of "Office", which the second case relies on.
    cups_.add_queue("Office");
    const struct {
        const char* what;
        std::string stored;
        const char* default_printer;  // nullptr: none set
        QString shown;                // empty: nothing selected
    } cases[] = {
        {"stored and listed", "Office", nullptr, "Office"},
        {"nothing stored, no default: the first listed", "", nullptr, "Label_58"},
        {"nothing stored: the default", "", "Office", "Office"},
        {"stored but gone, though a default exists", "Gone", "Office", ""},
    };
    for (const auto& c : cases) {
        // A default printer, once set, stays for the rounds that follow. The cases are therefore
        // ordered, with the two that need no default first.
        if (c.default_printer) cups_.set_default(c.default_printer);
        settings::save_print_config(PrintConfig{false, c.stored, ""});
        open_window();
        PrintDialog* d = open_print_dialog();
        ASSERT_NE(d, nullptr);
        auto* box = d->findChild<QComboBox*>("print_printer");
        // For a stored printer that has gone, the box selects nothing and the choice has an empty
        // name. Showing the default instead would move the labels to another printer at the next
        // save.
        EXPECT_EQ(box->currentIndex() >= 0 ? box->currentText() : QString(), c.shown) << c.what;
        EXPECT_EQ(d->current_choice().printer_name, c.shown.toStdString()) << c.what;
        window_.reset();
    }
}

TEST_F(PrintingWindow, SaveChecksItsChoicesAndTheChipFollows) {
    const std::string long_name = "Label_printer_of_thirty_chars";  // 29 + 1 below
    cups_.add_queue(long_name + "X");
    const struct {
        const char* what;
        bool on;
        std::string printer;  // chosen in the drop-down; empty: nothing
        QString status;
        QString chip;  // after the save (unchanged when refused)
        bool stored;
    } cases[] = {
        {"on without a printer", true, "", "Для включения режима выберите принтер", "ВЫКЛ", false},
        {"off with a printer", false, "Label_58", "Настройки сохранены", "ВЫКЛ", true},
        {"on with a printer", true, "Label_58", "Настройки сохранены", "ВКЛ → Label_58", true},
        {"on with a 30-character name", true, long_name + "X",
         "Настройки сохранены", "ВКЛ → " + QString::fromStdString(long_name).left(22) + "…", true},
    };
    for (const auto& c : cases) {
        // New state each round, so the presence of a stored "PrintConfig" below can only come from
        // this round's save.
        state::use_backend(state::make_memory_backend());
        open_window();
        PrintDialog* d = open_print_dialog();
        ASSERT_NE(d, nullptr);
        auto* sw = d->findChild<ToggleSwitch*>("print_enabled");
        // A click flips the switch, so it is made only when the switch does not already stand as
        // the case wants.
        if (sw->isChecked() != c.on) QTest::mouseClick(sw, Qt::LeftButton);
        auto* box = d->findChild<QComboBox*>("print_printer");
        // Index -1 clears the selection, which the box would otherwise fill with a listed printer.
        // The others are looked up by the item's data, which holds the queue's name.
        box->setCurrentIndex(c.printer.empty() ? -1 : box->findData(QString::fromStdString(c.printer)));
        QSignalSpy saved(d, &PrintDialog::configSaved);
        save(d);
        EXPECT_EQ(d->status_text(), c.status) << c.what;
        EXPECT_EQ(saved.count(), c.stored ? 1 : 0) << c.what;
        // The chip cuts a name to 22 characters and an ellipsis: the 30-character one appears as
        // "Label_printer_of_thirt…". The stored configuration keeps the whole name, as the check
        // of printer_name below shows.
        EXPECT_EQ(chip("print_chip"), c.chip) << c.what;
        // A refused save must write nothing at all, not even the fields that were in order.
        EXPECT_EQ(state::get("PrintConfig").is_object(), c.stored) << c.what;
        if (c.stored) {
            const PrintConfig s = settings::load_print_config();
            EXPECT_EQ(s.enabled, c.on);
            EXPECT_EQ(s.printer_name, c.printer);
            // The station has to take the new printer at once, so that the next scan uses it
            // without a restart.
            EXPECT_EQ(window_->scan_station().print_config().printer_name, c.printer);
        }
        window_.reset();
    }
}

TEST_F(PrintingWindow, OnlyMarkingCodesSwitchShowsTheStoredValueAndSavesIt) {
    const struct {
        const char* what;
        std::optional<bool> stored;  // nothing stored: std::nullopt
        bool shown;
    } cases[] = {
        {"nothing stored", std::nullopt, true},
        {"stored on", true, true},
        {"stored off", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        state::use_backend(state::make_memory_backend());
        // The first case stores nothing, so what the switch shows is the default, which is on.
        if (c.stored) settings::save_print_config(PrintConfig{false, "Label_58", "", *c.stored});
        open_window();
        PrintDialog* d = open_print_dialog();
        ASSERT_NE(d, nullptr);
        auto* sw = d->findChild<ToggleSwitch*>("print_only_marking_codes");
        ASSERT_NE(sw, nullptr);
        EXPECT_EQ(sw->text(), "Печатать только коды маркировки");
        EXPECT_EQ(sw->isChecked(), c.shown);
        QTest::mouseClick(sw, Qt::LeftButton);
        EXPECT_EQ(d->current_choice().only_marking_codes, !c.shown);
        QSignalSpy saved(d, &PrintDialog::configSaved);
        save(d);
        ASSERT_EQ(d->status_text(), "Настройки сохранены");
        ASSERT_EQ(saved.count(), 1);
        // The flipped value is followed along its whole way: the signal, the raw stored JSON, the
        // configuration read back and the station's own copy. A field forgotten at any one of
        // these steps fails its own line.
        EXPECT_EQ(saved[0][0].value<PrintConfig>().only_marking_codes, !c.shown);
        EXPECT_EQ(state::get("PrintConfig")["only_marking_codes"], common::Json(!c.shown));
        EXPECT_EQ(settings::load_print_config().only_marking_codes, !c.shown);
        EXPECT_EQ(window_->scan_station().print_config().only_marking_codes, !c.shown);
        window_.reset();
    }
}

TEST_F(ScannerWindow, WithoutPrintersTheDropDownSaysSoAndTestPrintAsksForOne) {
    // This fixture brings no spooler, so the test starts one with no queues. The window then sees
    // an empty list whatever printers the machine has.
    CupsServer empty;  // a spooler without queues
    open_window();
    PrintDialog* d = open_print_dialog();
    ASSERT_NE(d, nullptr);
    auto* box = d->findChild<QComboBox*>("print_printer");
    // The one item is a notice, not a printer, so a test print must still ask for a choice. After
    // a refresh the box holds no item at all.
    ASSERT_EQ(box->count(), 1);
    EXPECT_EQ(box->itemText(0), "— нет принтеров в системе —");
    click(d, "print_test");
    EXPECT_EQ(d->status_text(), "Выберите принтер");
    click(d, "print_refresh");
    EXPECT_EQ(d->status_text(), "Обновлено: найдено 0 принтеров");
    EXPECT_EQ(box->count(), 0);
}

TEST_F(PrintingWindow, TestPrintSpoolsTheSampleLabelAndAGonePrinterIsAnError) {
    open_window();
    PrintDialog* d = open_print_dialog();
    ASSERT_NE(d, nullptr);
    click(d, "print_test");
    // A success and a failure begin with different words. Each wait in this test therefore looks
    // for a beginning that the status left by the step before cannot satisfy.
    ASSERT_TRUE(wait_status(d, [](const QString& s) { return s.startsWith("Тестовая этикетка: "); }))
        << d->status_text().toStdString();
    EXPECT_EQ(d->status_text(), "Тестовая этикетка: Отправлено на «Label_58»");
    EXPECT_EQ(spooled(), 1u);
    EXPECT_EQ(counter(telemetry::PRINTS_ATTEMPTED_TOTAL), 0) << "a test print is not counted";
    // The printer removed between listing and printing.
    cups_.remove_queue("Label_58");
    click(d, "print_test");
    ASSERT_TRUE(wait_status(d, [](const QString& s) { return s.startsWith("Ошибка печати: "); }))
        << d->status_text().toStdString();
    // The dialog goes on: with the queue back, the next test print works.
    cups_.add_queue("Label_58");
    click(d, "print_test");
    EXPECT_TRUE(wait_status(d, [](const QString& s) { return s.startsWith("Тестовая этикетка: "); }))
        << d->status_text().toStdString();
}

TEST_F(PrintingWindow, APrinterRemovedWhileScanningFailsThatCodeAndTheNextStillComes) {
    PtyPair line(dir_.path());
    settings::save_print_config(PrintConfig{true, "Label_58", "", false});
    open_window();
    connect_through_dialog(line.port());
    // Removed only after the scanner is connected, so the mode is on and the printer was valid
    // when the window opened.
    cups_.remove_queue("Label_58");
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    line.write("LOST-PRINTER\r");
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 1; }, 10000));
    // The notice gives the spooler's reason.
    ASSERT_TRUE(test::run_loop_until(
        [&] { return !snacks().filter(QRegularExpression("^❌ LOST-PRINTER… → Label_58 — Ошибка печати: .")).isEmpty(); },
        3000))
        << snacks().join(" | ").toStdString();
    const QStringList prints = log_lines_starting("[PRINT ");
    ASSERT_EQ(prints.size(), 1);
    EXPECT_TRUE(prints[0].contains("] ❌ Ошибка печати: ")) << prints[0].toStdString();
    EXPECT_EQ(counter(telemetry::PRINTS_FAILED_TOTAL), 1);
    // Back again, the next code prints.
    cups_.add_queue("Label_58");
    line.write("BACK\r");
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 2; }, 10000));
    EXPECT_EQ(counter(telemetry::PRINTS_SUCCESS_TOTAL), 1);
    EXPECT_EQ(settings::load_print_config().printer_name, "Label_58") << "nothing stored is lost";
}

TEST_F(PrintingWindow, ATemplateThatFailsToRenderIsLoggedCountedAndShowsNoSnack) {
    PtyPair line(dir_.path());
    const fs::path bad = dir_.path() / "bad.json";
    // The file is well-formed JSON, but the width is a word where a number is needed, so it fails
    // when the label is built and not when the text is parsed.
    test::write_file(bad, R"({"name": "Плохой", "page": {"width_mm": "пятьдесят"}})");
    settings::save_print_config(PrintConfig{true, "Label_58", bad.string(), false});
    open_window();
    connect_through_dialog(line.port());
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    line.write("0123456789\r");
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 1; }, 10000));
    // The notice would come after codeHandled, so the loop runs a little longer before the test
    // states that there is none.
    test::run_loop_until([] { return false; }, 300);
    const QStringList prints = log_lines_starting("[PRINT ");
    ASSERT_EQ(prints.size(), 1);
    EXPECT_TRUE(prints[0].contains("] ❌ Исключение при печати: ")) << prints[0].toStdString();
    EXPECT_EQ(counter(telemetry::PRINTS_FAILED_TOTAL), 1);
    // A label that cannot be drawn counts as attempted and failed, though nothing was sent. A
    // refused code, by contrast, counts as neither.
    EXPECT_EQ(counter(telemetry::PRINTS_ATTEMPTED_TOTAL), 1);
    EXPECT_TRUE(snacks().isEmpty());
    EXPECT_EQ(spooled(), 0u);
    // The scan is reported; the failed rendering sends no print event.
    EXPECT_TRUE(test::run_loop_until([&] { return queued("scanner_scan").size() == 1; }, 3000));
    EXPECT_TRUE(queued("print_label").empty());
}

// A print server that takes every connection and never answers: every
// scanned code is still taken in at once, and the station's end (the
// window's closing) neither waits for the printer nor loses a word about the
// labels left unprinted.
TEST(ScanStationPrinting, AHangingPrintServerHoldsUpNeitherTheScansNorTheEnd) {
    state::use_backend(state::make_memory_backend());
    TempDir dir;
    // Declared ahead of the station, so it still holds the station's connection while the station
    // is being destroyed.
    test::SilentPrintServer silent;
    PtyPair line(dir.path());
    test::LogCapture log;
    const auto lines_starting = [&](const std::string& head) {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the very start, so comparing its result with 0
        // is a test for a prefix.
        for (const std::string& l : log.lines())
            if (l.rfind(head, 0) == 0) out.push_back(l);
        return out;
    };
    auto station = std::make_unique<ScanStation>(nullptr);
    station->set_print_config(PrintConfig{true, "Label_58", "", false});
    QSignalSpy chip(station.get(), &ScanStation::scannerStatusChanged);
    station->connect_scanner(line.port(), 9600);
    const QString connected = QString::fromStdString(line.port()) + " ✓";
    ASSERT_TRUE(test::run_loop_until([&] { return !chip.isEmpty() && chip.back()[0].toString() == connected; }, 8000));
    line.write("C1\rC2\rC3\rC4\rC5\r");
    // All five scans must be logged while the first label still hangs on the server. If reading
    // waited for printing, the count would stay short of five until the limit.
    ASSERT_TRUE(test::run_loop_until([&] { return lines_starting("[SCAN ").size() == 5; }, 5000))
        << "scans waited for the printer: " << lines_starting("[SCAN ").size();
    const auto start = std::chrono::steady_clock::now();
    // The destructor has to break off the label in progress and drop those still waiting. Both are
    // logged before it returns, as the lines are read straight after it.
    station.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5)) << "the end waited for the printer";
    const std::vector<std::string> prints = lines_starting("[PRINT ");
    // One line for each code. The first was already being sent and reads as interrupted; C2 to C5
    // never started, and each line names its code, so the user knows which labels are missing.
    ASSERT_EQ(prints.size(), 5u);
    EXPECT_NE(prints[0].find("] ❌ Ошибка печати: печать прервана"), std::string::npos) << prints[0];
    for (std::size_t i = 1; i < 5; ++i)
        EXPECT_NE(prints[i].find("] ❌ Не напечатано (печать остановлена): C" + std::to_string(i + 1)), std::string::npos)
            << prints[i];
}

// Sends the previews to a folder of the test's own by pointing TEMP at it, so the tests can list
// what was written. Both folders are created before the window opens.
class PreviewWindow : public ScannerWindow {
protected:
    void SetUp() override {
        ScannerWindow::SetUp();
        fs::create_directories(temp_);
        fs::create_directories(dir_.path() / "templates");
    }
    // Declared ahead of temp_env_, whose initialiser reads this path. dir_ belongs to the base
    // class and is ready by then.
    fs::path temp_ = dir_.path() / "temp";
    test::ScopedEnv temp_env_{"TEMP", temp_.c_str()};
};

TEST_F(PreviewWindow, PreviewWritesThePngOpensItAndShowsItInTheDialog) {
    open_window();
    PrintDialog* d = open_print_dialog();
    ASSERT_NE(d, nullptr);
    const fs::path file = temp_ / "orvalis_label_preview.png";
    for (int round = 1; round <= 2; ++round) {  // the second one overwrites the same file
        // A new spy in each round, so its count must be 1 both times, while the desktop's list of
        // opened files goes on growing.
        QSignalSpy shown(d, &PrintDialog::previewShown);
        click(d, "print_preview");
        ASSERT_TRUE(test::run_loop_until([&] { return shown.count() == 1; }, 10000)) << d->status_text().toStdString();
        EXPECT_EQ(d->status_text(), "Превью открыто: orvalis_label_preview.png");
        EXPECT_EQ(desktop_.opened.size(), round);
        EXPECT_EQ(desktop_.opened.back().toStdString(), file.string());
        // The folder must hold this one name, which rules out both a numbered second copy and a
        // temporary file left behind.
        EXPECT_EQ(test::list_names(temp_), std::vector<std::string>{"orvalis_label_preview.png"});
        const QImage png(QString::fromStdString(file.string()));
        EXPECT_EQ(png.size(), QSize(464, 320));
        auto* picture = d->findChild<QLabel*>("print_preview_picture");
        EXPECT_TRUE(picture->isVisible());
        EXPECT_FALSE(picture->pixmap().isNull());
    }
}

TEST_F(PreviewWindow, ATemplateThatBreaksBetweenPreviewAndSaveIsRefusedAndNothingStoredIsLost) {
    const fs::path tpl = dir_.path() / "templates" / "label.json";
    const std::string good = R"({"name": "Мой шаблон", "page": {"width_mm": 40, "height_mm": 30, "dpi": 203}})";
    const struct {
        const char* what;
        std::string broken;
    } cases[] = {
        {"no longer JSON", R"({"name": "Мой шаблон", "page": )"},
        {"a value of the wrong kind", R"({"name": "Мой шаблон", "page": {"width_mm": "сорок"}})"},
        {"removed", ""},
    };
    for (const auto& c : cases) {
        state::use_backend(state::make_memory_backend());
        // The printer's name belongs to no queue. It is there to be recognised afterwards: if a
        // refused save touched the configuration, it would be lost.
        const PrintConfig before{false, "Somewhere", ""};
        settings::save_print_config(before);
        // The good file is written anew each round, since the round before has broken or removed
        // it.
        test::write_file(tpl, good);
        open_window();
        PrintDialog* d = open_print_dialog();
        ASSERT_NE(d, nullptr);
        auto* box = d->findChild<QComboBox*>("print_template");
        // Two entries: the built-in template at index 0 and this file, shown by the name inside it
        // and not by its file name.
        ASSERT_EQ(box->count(), 2) << c.what;
        EXPECT_EQ(box->itemText(1), "Мой шаблон");
        box->setCurrentIndex(1);
        QSignalSpy shown(d, &PrintDialog::previewShown);
        click(d, "print_preview");
        ASSERT_TRUE(test::run_loop_until([&] { return shown.count() == 1; }, 10000)) << d->status_text().toStdString();
        // 40 mm at 203 dpi is 40 × 203 / 25.4 = 319.7, rounded to 320 dots, and 30 mm gives 239.8,
        // so 240. The size proves that the chosen template was drawn and not the built-in one.
        EXPECT_EQ(QImage(QString::fromStdString((temp_ / PREVIEW_FILE_NAME).string())).size(), QSize(320, 240));

        // An empty text stands for removing the file. In each case the box still offers the
        // template, so saving has to read the file again and may not rely on the preview that
        // worked.
        if (c.broken.empty()) {
            fs::remove(tpl);
        } else {
            test::write_file(tpl, c.broken);
        }
        save(d);
        EXPECT_TRUE(d->status_text().startsWith("Ошибка шаблона: ")) << c.what << ": " << d->status_text().toStdString();
        EXPECT_TRUE(d->status_text().endsWith("Настройки не сохранены")) << c.what;
        const PrintConfig after = settings::load_print_config();
        EXPECT_EQ(after.printer_name, before.printer_name) << c.what;
        EXPECT_EQ(after.template_path, "") << c.what;
        EXPECT_EQ(chip("print_chip"), "ВЫКЛ");
        // The preview reads the file again too, and fails in the same dialog. Its error begins
        // with other words than the save's, so the old status cannot satisfy the wait.
        click(d, "print_preview");
        EXPECT_TRUE(wait_status(d, [](const QString& s) { return s.startsWith("Ошибка превью: "); }))
            << c.what << ": " << d->status_text().toStdString();
        // The built-in template still saves.
        box->setCurrentIndex(0);
        save(d);
        EXPECT_EQ(d->status_text(), "Настройки сохранены") << c.what;
        window_.reset();
    }
}

TEST_F(PreviewWindow, AStoredTemplateThatHasGoneOpensWithTheBuiltInOne) {
    settings::save_print_config(PrintConfig{false, "", (dir_.path() / "templates" / "gone.json").string()});
    open_window();
    PrintDialog* d = open_print_dialog();
    ASSERT_NE(d, nullptr);
    auto* box = d->findChild<QComboBox*>("print_template");
    // With the file gone the box falls back to index 0, whose data is the empty path that means
    // the built-in template, and the dialog's choice agrees with it.
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_EQ(box->currentData().toString(), "");
    EXPECT_EQ(d->current_choice().template_path, "");
}


// ---- the packing table: the scan check and the print history ------------------------------------

std::string marking(int n) { return "0104601234567893" "21" "5Ab'Cd%ef(9-" + std::to_string(n) + GS + "93dGVz"; }

// The rows of a panel's table, newest first: its cells joined by " | ".
QStringList table_rows(const QWidget* window, const char* name) {
    QStringList rows;
    const auto* t = window->findChild<QTableWidget*>(name);
    // A table that is not there gives no rows, the same as an empty one.
    if (!t) return rows;
    for (int r = 0; r < t->rowCount(); ++r) {
        // Cells that hold a widget and no item, such as the button that repeats a print, are
        // skipped. A row of the print table therefore ends with its status text, which the
        // endsWith checks rely on.
        QStringList cells;
        for (int c = 0; c < t->columnCount(); ++c)
            if (const auto* item = t->item(r, c)) cells << item->text();
        rows << cells.join(" | ");
    }
    return rows;
}

// The group separator cannot be seen, so the window shows U+241D, the visible symbol for it. The
// log and the exported file keep the real character, which is why their checks use the code as it
// is.
QString shown(const std::string& code) { return QString::fromStdString(code).replace(QChar(0x1D), QChar(0x241D)); }

TEST_F(ScannerWindow, ScansAreCheckedAgainstALoadedBatchShownCountedLoggedAndExported) {
    test::write_file(dir_.path() / "batch.csv", marking(1) + "\n" + marking(2) + "\n");
    open_window();
    auto* panel = window_->findChild<ScanPanel*>();
    ASSERT_NE(panel, nullptr);
    const auto text = [&](const char* name) { return window_->findChild<QLabel*>(name)->text(); };
    EXPECT_EQ(text("scan_counter"), "отсканировано 0");
    EXPECT_TRUE(panel->folded()) << "folded until the first scan";
    // Folding is the user's choice, so it is stored. The buttons used below belong to the panel,
    // which is opened first.
    click(panel, "scan_fold");
    EXPECT_FALSE(panel->folded());
    EXPECT_FALSE(state::get(SCAN_PANEL_FOLDED_KEY).get<bool>()) << "the user's choice is kept";

    // Set before the click, because the panel asks the desktop for the file while the click is
    // being handled.
    desktop_.open_answer = QString::fromStdString((dir_.path() / "batch.csv").string());
    click(panel, "scan_load_batch");
    EXPECT_EQ(text("scan_counter"), "отсканировано 0 из 2");
    EXPECT_EQ(text("scan_batch"), "Партия: batch.csv — 2 кода");
    EXPECT_TRUE(snacks().contains("Партия загружена: 2 кода")) << snacks().join(" | ").toStdString();

    const std::string ean = "4601234567893";
    const std::string not_marking = "❌ не код маркировки: 13 цифр — это штрихкод товара (EAN/GTIN)";
    // The counter counts different codes of the batch, not scans: the repeat, the code of another
    // batch and the EAN all leave it at 1 of 2, and the second code of the batch makes it 2 of 2.
    // The good sound goes with a code found in the batch for the first time; the other cases get
    // the bad one.
    const struct {
        std::string code;
        QString words;
        QString counter;
        bool sound;
    } cases[] = {
        {marking(1), "✓ в партии", "отсканировано 1 из 2", true},
        {marking(1), "⚠ повтор (", "отсканировано 1 из 2", false},
        {marking(7), "⚠ нет в партии", "отсканировано 1 из 2", false},
        {ean, QString::fromStdString(not_marking), "отсканировано 1 из 2", false},
        {marking(2), "✓ в партии", "отсканировано 2 из 2", true},
    };
    QSignalSpy handled(&window_->scan_station(), &ScanStation::codeHandled);
    std::vector<bool> sounds;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // The code is handed straight to the station, as the listener would do it, so no serial
        // line is needed here.
        window_->scan_station().on_code_scanned(c.code);
        // One entry is added to sounds per round, after this wait, so its size plus one is the
        // number of codes handled so far.
        ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == static_cast<int>(sounds.size()) + 1; }, 5000));
        sounds.push_back(c.sound);
        EXPECT_TRUE(text("scan_indicator").startsWith(c.words)) << text("scan_indicator").toStdString();
        EXPECT_TRUE(text("scan_indicator").endsWith(shown(c.code))) << text("scan_indicator").toStdString();
        EXPECT_EQ(text("scan_counter"), c.counter);
        const QString top = table_rows(window_.get(), "scan_table").value(0);
        EXPECT_TRUE(top.contains(" | " + shown(c.code) + " | " + c.words)) << top.toStdString();
        const QString logged = log_lines_starting("[SCAN ").back();
        EXPECT_TRUE(logged.contains("] " + QString::fromStdString(c.code) + " — " + c.words)) << logged.toStdString();
    }
    EXPECT_EQ(desktop_.sounds, sounds);

    // Muted: no sound; the choice is kept for the next window.
    click(panel, "scan_sound");
    // This code is not in the batch and would have played the bad sound, so an unchanged list of
    // sounds shows the muting at work.
    window_->scan_station().on_code_scanned(marking(3));
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 6; }, 5000));
    EXPECT_EQ(desktop_.sounds, sounds);
    EXPECT_TRUE(state::get(SCAN_SOUND_MUTED_KEY).get<bool>());

    // The list as CSV: every scan, oldest first, the codes whole.
    desktop_.save_answer = QString::fromStdString((dir_.path() / "scans.csv").string());
    click(panel, "scan_export");
    std::vector<std::string> exported = test::lines_of(test::read_file(dir_.path() / "scans.csv"));
    for (auto& l : exported) {
        ASSERT_EQ(l.back(), '\r') << "rows end with CR LF";
        l.pop_back();
    }
    // A header and six scans: the five cases and the one made while muted. The sound setting has
    // no say in what is listed.
    ASSERT_EQ(exported.size(), 7u);
    // The file begins with the UTF-8 byte order mark, by which spreadsheet programs know the
    // encoding, and its fields are separated by semicolons.
    EXPECT_EQ(exported[0], "\xEF\xBB\xBF" "Время;Код;Статус");
    EXPECT_NE(exported[1].find(";" + marking(1) + ";✓ в партии"), std::string::npos) << exported[1];
    EXPECT_NE(exported[4].find(";" + ean + ";"), std::string::npos) << exported[4];

    // «Очистить»: the list and the count start again, the batch stays.
    click(panel, "scan_clear");
    EXPECT_TRUE(table_rows(window_.get(), "scan_table").isEmpty());
    EXPECT_EQ(text("scan_counter"), "отсканировано 0 из 2");
    // The same code was a repeat before. After clearing it is again the first of its kind, so the
    // memory of seen codes has to be emptied together with the table.
    window_->scan_station().on_code_scanned(marking(1));
    ASSERT_TRUE(test::run_loop_until([&] { return handled.count() == 7; }, 5000));
    EXPECT_TRUE(text("scan_indicator").startsWith("✓ в партии"));
}

TEST_F(ScannerWindow, ABatchFileWithoutCodesOrUnreadableChangesNothing) {
    // Blank lines are no codes, so this file can be read and still yields nothing, unlike the
    // second one, which does not exist.
    test::write_file(dir_.path() / "empty.csv", "\n\n");
    open_window();
    auto* panel = window_->findChild<ScanPanel*>();
    click(panel, "scan_fold");
    QSignalSpy notices(panel, &ScanPanel::snackRequested);
    const struct {
        fs::path file;
        QString notice_start;
    } cases[] = {{dir_.path() / "empty.csv", "В файле «empty.csv» нет кодов"},
                 {dir_.path() / "gone.csv", "Партия не загружена: "}};
    for (const auto& c : cases) {
        desktop_.open_answer = QString::fromStdString(c.file.string());
        click(panel, "scan_load_batch");
        ASSERT_FALSE(notices.isEmpty());
        EXPECT_TRUE(notices.back()[0].toString().startsWith(c.notice_start)) << notices.back()[0].toString().toStdString();
        // The counter would read "0 из N" if a batch had been taken, so the short form shows that
        // neither file replaced anything.
        EXPECT_EQ(window_->findChild<QLabel*>("scan_counter")->text(), "отсканировано 0");
    }
}

TEST_F(PrintingWindow, ACodeIsPrintedOnceRepeatsAreRefusedAndRepeatPrintsItOnPurpose) {
    // The last two values are "only marking codes" on and repeated labels off, so the second scan
    // of a code must be refused by the history.
    settings::save_print_config(PrintConfig{true, "Label_58", "", true, false});
    open_window();
    QSignalSpy labels(&window_->scan_station(), &ScanStation::labelDone);
    const auto scan = [&](const std::string& code, int labels_done) {
        window_->scan_station().on_code_scanned(code);
        // labelDone comes for a refused label as well as for a printed one. The waits can
        // therefore count scans, while spooled() tells how many gave paper.
        return test::run_loop_until([&] { return labels.count() == labels_done; }, 15000);
    };
    ASSERT_TRUE(scan(marking(1), 1));
    EXPECT_EQ(spooled(), 1u);
    ASSERT_TRUE(scan(marking(1), 2));
    EXPECT_EQ(spooled(), 1u) << "a second scan of a printed code gives no second label";
    QStringList rows = table_rows(window_.get(), "print_table");
    ASSERT_EQ(rows.size(), 2);
    // The newest row is on top, so the first print is now in row 1 and the refusal in row 0.
    EXPECT_TRUE(rows[1].endsWith(shown(marking(1)) + " | Label_58 | ✅ Отправлено на «Label_58»")) << rows[1].toStdString();
    EXPECT_TRUE(rows[0].contains(" | Label_58 | ⛔ этикетка уже напечатана в ")) << rows[0].toStdString();
    const QString refused = log_lines_starting("[PRINT ").back();
    EXPECT_TRUE(refused.contains("] ⛔ Не напечатано: этикетка уже напечатана в ")) << refused.toStdString();

    // «Повторить» on the row prints it again.
    auto* table = window_->findChild<QTableWidget*>("print_table");
    // The button sits in column 4 as a cell widget. Row 0 is the refused scan, so pressing it
    // shows that a repeat on purpose passes the rule that stopped the scan.
    auto* again = qobject_cast<QPushButton*>(table->cellWidget(0, 4));
    ASSERT_NE(again, nullptr);
    QTest::mouseClick(again, Qt::LeftButton);
    ASSERT_TRUE(test::run_loop_until([&] { return labels.count() == 3; }, 15000));
    EXPECT_EQ(spooled(), 2u);
    EXPECT_TRUE(table_rows(window_.get(), "print_table")[0].endsWith("✅ Отправлено на «Label_58»"));

    // Repeats allowed: every scan prints.
    window_->on_print_config_saved(PrintConfig{true, "Label_58", "", true, true});
    ASSERT_TRUE(scan(marking(1), 4));
    EXPECT_EQ(spooled(), 3u);
}

TEST_F(PrintingWindow, AFailedLabelKeepsItsReasonInTheHistoryAndTheNextScanOfItPrints) {
    settings::save_print_config(PrintConfig{true, "Label_58", "", true, false});
    open_window();
    QSignalSpy labels(&window_->scan_station(), &ScanStation::labelDone);
    // The queue goes before the first scan, so this code has a failed attempt in the history and
    // no label.
    cups_.remove_queue("Label_58");
    window_->scan_station().on_code_scanned(marking(2));
    ASSERT_TRUE(test::run_loop_until([&] { return labels.count() == 1; }, 15000));
    const QString failed = table_rows(window_.get(), "print_table").value(0);
    EXPECT_TRUE(failed.contains(" | Label_58 | ❌ Ошибка печати: ")) << failed.toStdString();
    ASSERT_TRUE(test::run_loop_until(
        [&] {
            const QStringList shown = snacks();
            return std::any_of(shown.begin(), shown.end(), [](const QString& s) {
                return s.startsWith("❌ ") && s.contains(" — Ошибка печати: ");
            });
        },
        3000))
        << snacks().join(" | ").toStdString();

    cups_.add_queue("Label_58");
    // Repeats are still not allowed. The scan prints because only a label that was really sent
    // counts as printed; if a failure counted too, the code could not be printed by scanning it
    // again.
    window_->scan_station().on_code_scanned(marking(2));
    ASSERT_TRUE(test::run_loop_until([&] { return labels.count() == 2; }, 15000));
    EXPECT_EQ(spooled(), 1u);
    EXPECT_TRUE(table_rows(window_.get(), "print_table")[0].endsWith("✅ Отправлено на «Label_58»"));
}


TEST_F(ScannerWindow, APortTypedInTheDialogConnectsAndTheStatusAndButtonsFollowTheListener) {
    PtyPair line(dir_.path());  // a pseudo-terminal: no system list names it
    open_window();
    ScannerDialog* d = open_scanner_dialog();
    ASSERT_NE(d, nullptr);
    auto* disconnect = d->findChild<QPushButton*>("scanner_disconnect");
    EXPECT_FALSE(disconnect->isEnabled()) << "no listener yet";
    auto* box = d->findChild<QComboBox*>("scanner_port");
    ASSERT_TRUE(box->isEditable());
    // The box may already hold a port found on the machine, so its text is cleared before the path
    // is typed key by key.
    box->lineEdit()->clear();
    QTest::keyClicks(box->lineEdit(), QString::fromStdString(line.port()));
    EXPECT_EQ(d->selected_port().toStdString(), line.port());

    const QString port = QString::fromStdString(line.port());
    click(d, "scanner_connect");
    ASSERT_TRUE(wait_status(d, [&](const QString& s) { return s == "Подключено: " + port + " ✓"; }))
        << d->status_text().toStdString();
    EXPECT_TRUE(disconnect->isEnabled());
    EXPECT_EQ(devices::scanner::load_config().port, line.port());

    // The scanner goes: the error with the system's reason; «Отключить» stays, since the listener keeps trying.
    line.unplug();
    ASSERT_TRUE(wait_status(d, [&](const QString& s) { return s.startsWith("Ошибка (" + port + "): "); }, 12000))
        << d->status_text().toStdString();
    // The text must be longer than its fixed beginning, which proves that some reason follows
    // without depending on the system's wording.
    EXPECT_GT(d->status_text().size(), QString("Ошибка (" + port + "): ").size());
    EXPECT_TRUE(disconnect->isEnabled());
    line.plug();
    ASSERT_TRUE(wait_status(d, [&](const QString& s) { return s == "Подключено: " + port + " ✓"; }, 12000))
        << d->status_text().toStdString();

    click(d, "scanner_disconnect");
    ASSERT_TRUE(wait_status(d, [](const QString& s) { return s == "Отключено"; }));
    // The button follows the listener and may change a moment after the status, so its state is
    // waited for.
    ASSERT_TRUE(test::run_loop_until([&] { return !disconnect->isEnabled(); }, 3000));
    EXPECT_EQ(window_->scan_station().listener(), nullptr);
}


TEST_F(PrintingWindow, TheCodesOfARunAreTheBatchAndPrintAsLabelsWithCopies) {
    auto doc = fixtures::make_document(fixtures::Layout::A4x24, 1, 11);
    test::write_label_pdf(dir_, "labels.pdf", doc.pages);
    const std::vector<std::string> codes = fixtures::all_codes(doc);
    // The mode is off, so no scan would print. Labels asked for by hand still do, and the stored
    // printer is offered first in their dialog.
    settings::save_print_config(PrintConfig{false, "Label_58", "", true, false});
    open_window();
    window_->process_pdf(QString::fromStdString((dir_.path() / "labels.pdf").string()));
    // The run works in the background while the loop turns. Its codes become the batch when it
    // ends, with no file loaded by hand.
    ASSERT_TRUE(test::run_loop_until([&] { return !window_->running(); }, 60000));
    EXPECT_EQ(window_->findChild<QLabel*>("scan_counter")->text(),
              QString("отсканировано 0 из %1").arg(codes.size()));
    EXPECT_EQ(window_->findChild<QLabel*>("scan_batch")->text(),
              "Партия: labels.pdf — " + QString::fromStdString(common::count(static_cast<long long>(codes.size()), common::nouns::CODE)));

    click(window_.get(), "btn_print_labels");
    auto* d = window_->findChild<BatchPrintDialog*>();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->findChild<QComboBox*>("batch_print_printer")->currentText(), "Label_58") << "the mode's printer first";
    EXPECT_FALSE(d->findChild<QLabel*>("batch_print_preview")->pixmap().isNull());
    d->findChild<QSpinBox*>("batch_print_copies")->setValue(2);
    QSignalSpy finished(d, &BatchPrintDialog::finished);
    click(d, "batch_print_start");
    ASSERT_TRUE(test::run_loop_until([&] { return finished.count() == 1; }, 120000));
    // With two copies each code is spooled twice, and every copy counts as a label in the spooler,
    // in the status and in the success counter.
    EXPECT_EQ(spooled(), 2 * codes.size());
    EXPECT_EQ(d->status_text(), "✅ " + QString::fromStdString(std::string(common::plural(2 * codes.size(), common::verbs::PRINTED))) +
                                    " " + QString::fromStdString(common::count(2 * codes.size(), common::nouns::LABEL)));
    EXPECT_EQ(counter(telemetry::PRINTS_SUCCESS_TOTAL), static_cast<long long>(2 * codes.size()));
}

TEST_F(PrintingWindow, APrinterRemovedHalfwayFailsTheRestWithTheReasonAndStopEndsABatch) {
    std::vector<std::string> codes;
    for (int i = 0; i < 12; ++i) codes.push_back(marking(i));
    open_window();
    {
        // The braces end this dialog's life before the second one is made, so the two batches
        // cannot overlap.
        BatchPrintDialog d(codes, dir_.path(), "Label_58", window_.get());
        QSignalSpy finished(&d, &BatchPrintDialog::finished);
        auto* progress = d.findChild<QProgressBar*>("batch_print_progress");
        click(&d, "batch_print_start");
        // The queue is removed once four labels are done, in the middle of the batch, so both
        // outcomes must appear in one summary.
        ASSERT_TRUE(test::run_loop_until([&] { return progress->value() >= 4; }, 60000));
        cups_.remove_queue("Label_58");
        ASSERT_TRUE(test::run_loop_until([&] { return finished.count() == 1; }, 120000));
        const auto summary = finished[0][0].value<devices::BatchPrintSummary>();
        // A failure does not end the batch. Every one of the 12 codes is tried and lands in one of
        // the two numbers, which is why the last code is among the failures listed below.
        EXPECT_EQ(summary.printed + summary.failed, codes.size());
        EXPECT_GE(summary.printed, 4u);
        EXPECT_GT(summary.failed, 0u);
        EXPECT_TRUE(d.status_text().startsWith("❌ Напечатано " + QString::number(summary.printed) + " из 12; не напечатано: "))
            << d.status_text().toStdString();
        const QString failures = d.findChild<QLabel*>("batch_print_failures")->text();
        EXPECT_TRUE(failures.contains(shown(codes.back()) + " — Ошибка печати: ")) << failures.toStdString();
    }
    cups_.add_queue("Label_58");
    // The labels of the first batch are still counted by the spooler, so the second is measured
    // from here.
    const std::size_t before = spooled();
    BatchPrintDialog d(codes, dir_.path(), "Label_58", window_.get());
    QSignalSpy finished(&d, &BatchPrintDialog::finished);
    auto* progress = d.findChild<QProgressBar*>("batch_print_progress");
    click(&d, "batch_print_start");
    ASSERT_TRUE(test::run_loop_until([&] { return progress->value() >= 2; }, 60000));
    click(&d, "batch_print_stop");
    ASSERT_TRUE(test::run_loop_until([&] { return finished.count() == 1; }, 60000));
    const auto summary = finished[0][0].value<devices::BatchPrintSummary>();
    EXPECT_TRUE(summary.stopped);
    EXPECT_LT(summary.printed, codes.size());
    // After a stop the summary must agree with the spooler: a label already sent is reported as
    // printed, and none is spooled once the summary has been given.
    EXPECT_EQ(spooled() - before, summary.printed);
    EXPECT_TRUE(d.status_text().endsWith(" — остановлено")) << d.status_text().toStdString();
}

}  // namespace
}  // namespace orvalis::ui

// The window's flows on real fixture PDFs, with the desktop's dialogs stood in for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QPointer>
#include <QLabel>
#include <QLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QShortcut>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <deque>
#include <thread>

#include "common/diagnostics.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "state/store_file.hpp"
#include "support/http_server.hpp"
#include "support/marked_picture.hpp"
#include "support/test_support.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/desktop.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/icon_button.hpp"
#include "ui/journal_dialog.hpp"
#include "ui/main_window.hpp"
#include "ui/print_chip.hpp"
#include "ui/progress_throttle.hpp"
#include "ui/run_channel.hpp"
#include "ui/status_chip.hpp"
#include "ui/unread_pages_viewer.hpp"

namespace orvalis::ui {
namespace {
namespace fs = std::filesystem;
using fixtures::Layout;
using test::TempDir;

// Answers the dialogs from queues and records what was opened.
class FakeDesktop : public Desktop {
public:
    // The queued answers for the single-file and folder dialogs, used up front to back. A queued
    // nullopt plays a cancelled dialog, and so does an empty queue, so a test that needs a real
    // choice must push it before the click that asks for it.
    std::deque<std::optional<QString>> files, folders;
    // One entry is the whole multiple selection of one dialog, not one file. An empty queue
    // returns an empty list, which is how a cancelled comparison looks to the window.
    std::deque<QStringList> csv_picks;
    // URLs and paths go into this one list in call order, so comparing the whole list also proves
    // that nothing else was opened.
    QStringList opened;
    std::optional<QString> choose_pdf(QWidget*) override { return pop(files); }
    std::optional<QString> choose_folder(QWidget*) override { return pop(folders); }
    QStringList choose_csv_files(QWidget*) override {
        if (csv_picks.empty()) return {};
        auto v = csv_picks.front();
        csv_picks.pop_front();
        return v;
    }
    std::deque<std::optional<QString>> saves;
    std::optional<QString> choose_save_file(QWidget*, const QString&, const QString&, const QString&) override {
        return pop(saves);
    }
    // The comma expression appends first and then yields true, so the window sees the opening
    // succeed and the error string is left untouched.
    bool open_url(const QString& url, QString*) override { return opened << url, true; }
    bool open_path(const QString& path, QString*) override { return opened << path, true; }

private:
    // Shared by the file, folder and save queues. The front is copied before pop_front because the
    // reference to it dies with the element.
    static std::optional<QString> pop(std::deque<std::optional<QString>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

// Gives a test its own temporary folder, its own scripted desktop and a shown window over an
// in-memory store. Tests drive the window by clicks or by its public calls, then turn the event
// loop until the run is over and read the widgets back by object name.
class Window : public ::testing::Test {
protected:
    void SetUp() override {
        // The backend goes in before the window is built because the window already uses the store
        // while it starts. The other order would let it touch whatever backend was left in place.
        state::use_backend(state::make_memory_backend());
        window_ = std::make_unique<MainWindow>(desktop_, nullptr);
        // Two jobs suit the ordinary runs. Tests that must catch a run halfway lower this to one
        // before they start it.
        window_->set_jobs(2);
        window_->show();
    }
    void TearDown() override {
        // The window goes first: destroying it ends a run that is still going, and that run must
        // find its store in place. Only then is a fresh backend installed, so nothing stored here
        // reaches the next test.
        window_.reset();
        state::use_backend(state::make_memory_backend());
    }
    // Keeps the event loop turning while it waits, which the worker's results need to reach the
    // widgets. A plain sleep would block the interface thread and the run would never be seen to
    // end. False means that the time ran out first.
    bool wait_idle(int ms = 60000) {
        return test::run_loop_until([&] { return !window_->running(); }, ms);
    }
    QString path(const std::string& name) const { return QString::fromStdString((dir_.path() / name).string()); }
    // The A4x24 layout puts 24 codes on a page, and the tests' figures rest on that: the default
    // two pages give 48 codes, twelve pages give 288. The returned document holds the expected
    // codes for tests that compare contents.
    fixtures::Document labels(const std::string& name, unsigned seed, int pages = 2) {
        auto doc = fixtures::make_document(Layout::A4x24, pages, seed);
        test::write_label_pdf(dir_, name, doc.pages);
        return doc;
    }
    // A counter that was never raised has no entry and reads as 0, so a test can assert that a run
    // without results counted nothing.
    long long counter(const char* name) {
        const auto c = telemetry::get_counters();
        return c.contains(name) ? c[name].get<long long>() : 0;
    }
    // A control of the window, by its object name.
    template <class T>
    T* find(const char* name) const {
        T* w = window_->findChild<T*>(name);
        // EXPECT and not ASSERT, because a fatal assertion can only stand in a function that
        // returns void. The object name in the message tells which control was not found.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Sends a real mouse click through the button's own event handling, so a disabled button
    // ignores it as it would for a user.
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    // The result lines of the last run or comparison, top to bottom.
    QStringList result_lines() const {
        QStringList lines;
        // Walks the container's direct children in the order they were added. Plain labels and
        // buttons give their text; a row gives only the text of its labels, so the caption of the
        // link at its end does not appear among the lines that tests compare.
        auto* box = find<QWidget>("result_container");
        for (QObject* o : box->children()) {
            if (auto* l = qobject_cast<QLabel*>(o)) lines << l->text();
            if (auto* b = qobject_cast<QPushButton*>(o)) lines << b->text();
            // A line with a link at its end: the line's own text.
            if (o->objectName() == "result_row")
                for (auto* l : o->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly)) lines << l->text();
        }
        return lines;
    }
    // The widgets of the codes list, top to bottom.
    QList<QWidget*> list_items() const {
        QList<QWidget*> items;
        // Reads the layout and not the widget's children, because the layout holds the order on
        // screen. Spacers and stretches have no widget and are skipped, so the size of the
        // returned list is a count of rows.
        QLayout* column = find<QScrollArea>("codes_list")->widget()->layout();
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* w = column->itemAt(i)->widget()) items << w;
        return items;
    }
    QString stop_label() const { return find<IconButton>("stop_btn")->label(); }
    QString chip(const char* name) const { return find<StatusChip>(name)->value(); }
    // Members are destroyed in reverse order, so the window, if it were still alive, would go
    // before the desktop it was given and before the folder its files are in.
    TempDir dir_;
    FakeDesktop desktop_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Window, StartsWithItsHintAndChips) {
    EXPECT_EQ(window_->windowTitle().toStdString(), "Orvalis 8.4 — " + ecosystem::deployment().VENDOR_SITE_NAME);
    EXPECT_EQ(window_->minimumSize(), QSize(780, 520));
    EXPECT_EQ(find<QLabel>("result_text")->text(), "Выберите файл PDF или папку с файлами PDF");
    EXPECT_EQ(chip("codes_chip"), "0 кодов");
    EXPECT_EQ(chip("scanner_chip"), "не подключён");
    EXPECT_EQ(chip("print_chip"), "ВЫКЛ");
    // isHidden reads the button's own flag, whereas isVisible would also be false when just a
    // parent is not shown. The same check is used wherever the stop button's state matters.
    EXPECT_TRUE(find<QWidget>("stop_btn")->isHidden());
}

TEST_F(Window, CancelledDialogsSayNothingWasChosen) {
    // The desktop's queues are empty, so the three dialogs below all come back cancelled. Each
    // message replaces the one before it, which is why the whole list of lines is compared every
    // time.
    click("btn");
    EXPECT_EQ(result_lines(), QStringList{"Файл не выбран."});
    click("btn_folder");
    EXPECT_EQ(result_lines(), QStringList{"Папка не выбрана."});
    click("btn_compare");
    EXPECT_EQ(result_lines(), QStringList{"Нужно выбрать минимум 2 файла."});
}

TEST_F(Window, PdfRunWritesTheCsvAndShowsItsLines) {
    auto doc = fixtures::make_document(Layout::Mixed, 6, 3);  // holds a code on two pages
    test::write_label_pdf(dir_, "labels.pdf", doc.pages);
    const auto codes = fixtures::all_codes(doc);
    desktop_.files.push_back(path("labels.pdf"));
    click("btn");
    // Checked before the event loop turns again: the run has to be marked as started, and the
    // buttons switched, inside the click itself. Otherwise a quick second click could start
    // another run.
    EXPECT_TRUE(window_->running());
    EXPECT_FALSE(find<QWidget>("btn")->isEnabled());
    EXPECT_FALSE(find<QWidget>("stop_btn")->isHidden());
    ASSERT_TRUE(wait_idle());
    // all_codes lists a code once for each place it stands, and one code stands on two pages. The
    // number of different codes is therefore one less than the size of the list.
    const auto unique = static_cast<int>(codes.size()) - 1;
    EXPECT_EQ(result_lines(),
              (QStringList{QString("✓ Найдено %1 уникальных кодов").arg(unique), "⚠️ Дублей: 1 (1 повторение)",
                           "📁 labels.csv"}));
    std::string csv;
    // The repeated code is written twice here on purpose: the main CSV keeps every reading in page
    // order, and the repetition is reported separately in labels_duplicates.csv.
    for (const auto& c : codes) csv += c + "\n";
    EXPECT_EQ(test::read_file(dir_.path() / "labels.csv"), csv);
    EXPECT_TRUE(fs::exists(dir_.path() / "labels_duplicates.csv"));
    // The chip counts readings, the repeated one included, so it shows one more than the
    // headline's count of unique codes.
    EXPECT_EQ(chip("codes_chip"), QString("%1 кодов").arg(codes.size()));
    EXPECT_EQ(counter("pdfs_processed_total"), 1);
    EXPECT_TRUE(find<QWidget>("stop_btn")->isHidden());
    EXPECT_TRUE(find<QWidget>("btn")->isEnabled());
    EXPECT_FALSE(list_items().isEmpty());

    auto* open = window_->findChild<QPushButton*>("open_folder");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(desktop_.opened, QStringList{QString::fromStdString(dir_.path().string())});
}

TEST_F(Window, PdfWithoutCodesAndUnreadablePdf) {
    fixtures::PageOut blank;
    // A valid page with no symbols on it. It tells a PDF that was read and held nothing apart from
    // one that could not be opened, which is the second half of this test.
    blank.page = {210, 297, {}, {}, {}};
    test::write_label_pdf(dir_, "blank.pdf", {blank});
    // The file starts like a PDF, so its signature alone does not give it away, but the hundred
    // bytes that follow hold no document structure. It has to fail when it is opened.
    test::write_file(dir_.path() / "broken.pdf", "%PDF-1.4\n" + std::string(100, '\x02'));
    window_->process_pdf(path("blank.pdf"));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(result_lines(), QStringList{"⚠ DataMatrix коды не найдены."});
    EXPECT_FALSE(fs::exists(dir_.path() / "blank.csv"));
    // A run that finds no codes writes no CSV and does not count as a processed PDF.
    EXPECT_EQ(counter("pdfs_processed_total"), 0);

    window_->process_pdf(path("broken.pdf"));
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(result_lines().size(), 1);
    EXPECT_TRUE(result_lines()[0].startsWith("❌ Ошибка: Не удалось открыть PDF")) << result_lines()[0].toStdString();
    EXPECT_TRUE(find<QWidget>("btn")->isEnabled());
}

TEST_F(Window, FolderRunCountsEveryFileWithCodes) {
    fs::create_directories(dir_.path() / "in");
    auto a = fixtures::make_document(Layout::A4x24, 2, 5);
    test::write_label_pdf(dir_, "in/a.pdf", a.pages);
    fixtures::PageOut blank;
    blank.page = {210, 297, {}, {}, {}};
    // The file without codes sits between two that have them, so the run must pass over it and go
    // on. It then leaves no result line, no CSV and no trace in the counters.
    test::write_label_pdf(dir_, "in/b.pdf", {blank});
    test::write_label_pdf(dir_, "in/c.pdf", a.pages);  // the same codes again: all duplicates
    desktop_.folders.push_back(path("in"));
    click("btn_folder");
    ASSERT_TRUE(wait_idle());
    // The headline with the codes the files share, then a line and a link for each file.
    EXPECT_EQ(result_lines(), (QStringList{"✓ Найдено 96 кодов в 2 файлах; в нескольких файлах: 48 кодов",
                                           "a.pdf: 48 кодов", "c.pdf: 48 кодов"}));
    // The links come in the order of the file lines and b.pdf has none, so index 1 belongs to
    // c.pdf. Opening that one shows that a link carries its own file's path and not the first or
    // last one.
    const auto csv_links = window_->findChildren<QPushButton*>("open_csv");
    ASSERT_EQ(csv_links.size(), 2);
    QTest::mouseClick(csv_links[1], Qt::LeftButton);
    EXPECT_EQ(desktop_.opened.value(0).toStdString(), (dir_.path() / "in" / "c.csv").string());
    // «Показать» lists the shared codes, each with the files that hold it.
    click("show_shared");
    const auto items = list_items();
    // Both files hold the same two pages of 24 codes, so all 48 codes are shared. Each is listed
    // once, with both file names beside it, and not once per file.
    ASSERT_EQ(items.size(), 48);
    for (QWidget* row : items) {
        auto* files = row->findChild<QLabel*>("code_files");
        ASSERT_NE(files, nullptr);
        EXPECT_EQ(files->text(), "в файлах: a.pdf, c.pdf");
    }
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "a.csv"));
    EXPECT_FALSE(fs::exists(dir_.path() / "in" / "b.csv"));
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "c.csv"));
    // One folder was read, yet the counter stands at 2: it goes up for each file that gave codes,
    // not for each folder. The 96 below likewise adds up both files, 2 × 48, without taking off
    // the shared codes.
    EXPECT_EQ(counter("folders_processed_total"), 2);
    EXPECT_EQ(counter("codes_recognized_total"), 96);
    EXPECT_NE(find<QLabel>("stats_text")->text().indexOf("⚠️ 48"), -1) << find<QLabel>("stats_text")->text().toStdString();
}

TEST_F(Window, FolderRunEndsAtADamagedFileAndEmptyFolders) {
    fs::create_directories(dir_.path() / "in");
    auto a = fixtures::make_document(Layout::A4x24, 1, 6);
    test::write_label_pdf(dir_, "in/a.pdf", a.pages);
    test::write_file(dir_.path() / "in" / "b.pdf", "%PDF-1.4\n" + std::string(100, '\x03'));
    // A sound PDF after the damaged one. Its absent CSV can then only mean that the run ended at
    // b.pdf, not that this file had nothing to give.
    test::write_label_pdf(dir_, "in/c.pdf", a.pages);
    window_->process_folder(path("in"));
    ASSERT_TRUE(wait_idle());
    // The failure, and the file whose CSV was written before it.
    ASSERT_EQ(result_lines().size(), 2);
    EXPECT_TRUE(result_lines()[0].startsWith("❌ Ошибка: ")) << result_lines()[0].toStdString();
    EXPECT_EQ(result_lines()[1], "a.pdf: 24 кода");
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "a.csv"));
    EXPECT_FALSE(fs::exists(dir_.path() / "in" / "c.csv"));

    fs::create_directories(dir_.path() / "empty");
    window_->process_folder(path("empty"));
    // No wait comes before this check: a folder without PDFs is answered inside the call, with no
    // run started, and so the stop button stays hidden as well.
    EXPECT_EQ(result_lines(), QStringList{"⚠ В папке нет PDF файлов."});
    EXPECT_TRUE(find<QWidget>("stop_btn")->isHidden());
}

// A foreign symbol on a sheet and a code that lost its group separator are
// read and saved as they are, and the window says they are not marking codes.
TEST_F(Window, CodesThatAreNotMarkingCodesAreCountedAndListed) {
    auto doc = fixtures::make_document(Layout::A4x24, 1, 21);
    // Swaps the payload in two places: in the symbol that will be drawn and in the document's
    // truth, so all_codes still gives the expected CSV afterwards. The symbol is looked up by its
    // old payload, so the order of symbols on the page need not match the order of the truth.
    const auto replace = [&](std::size_t k, const std::string& payload, bool gs1) {
        const std::string old = doc.truth.at(0).at(k);
        for (auto& symbol : doc.pages.at(0).page.symbols)
            if (symbol.payload == old) symbol.payload = payload, symbol.gs1 = gs1;
        doc.truth[0][k] = payload;
    };
    std::string lost_gs = doc.truth.at(0).at(1);
    // Removes the first group separator, the byte 0x1D, and leaves the rest as it was. The code
    // must contain one: otherwise find returns npos and erase throws.
    lost_gs.erase(lost_gs.find('\x1D'), 1);
    // The first symbol is drawn as an ordinary one, without the GS1 mark, while the second keeps
    // the mark and has just its payload spoiled. The two take different ways into the same error
    // count of 2.
    replace(0, "4601234567893", false);
    replace(1, lost_gs, true);
    test::write_label_pdf(dir_, "labels.pdf", doc.pages);
    window_->process_pdf(path("labels.pdf"));
    ASSERT_TRUE(wait_idle());

    std::string csv;
    for (const auto& c : fixtures::all_codes(doc)) csv += c + "\n";
    EXPECT_EQ(test::read_file(dir_.path() / "labels.csv"), csv);
    EXPECT_TRUE(result_lines().contains("❌ Кодов с ошибкой структуры: 2")) << result_lines().join("\n").toStdString();
    EXPECT_TRUE(find<QLabel>("stats_text")->text().contains("❌ 2")) << find<QLabel>("stats_text")->text().toStdString();
    click("filter_errors");
    QStringList rows;
    // Widgets of the list without a code_text label are not codes and are passed over. What
    // remains must be exactly the two replaced codes, in page order.
    for (QWidget* item : list_items())
        if (auto* code = item->findChild<QLabel*>("code_text")) rows << code->text();
    EXPECT_EQ(rows, (QStringList{"❌ 4601234567893", QString::fromStdString("❌ " + lost_gs)}));
}

TEST_F(Window, StopKeepsThePagesDone) {
    labels("long.pdf", 8, 12);
    // With one job the twelve pages are read one after another, which leaves time to stop the run
    // after its first pages and before its last.
    window_->set_jobs(1);
    window_->process_pdf(path("long.pdf"));
    // Waits for the first page count in the progress line, so the stop comes when there is already
    // something to keep. The click would otherwise race with the start of the run.
    ASSERT_TRUE(test::run_loop_until([&] { return find<QLabel>("progress_text")->text().contains("стр."); }, 20000));
    click("stop_btn");
    // Stopping is not immediate: the run still has to finish the page in hand. Until then the
    // button is disabled and its caption tells that the request was taken.
    EXPECT_FALSE(find<QWidget>("stop_btn")->isEnabled());
    EXPECT_EQ(stop_label(), "Останавливаю…");
    ASSERT_TRUE(wait_idle());
    EXPECT_FALSE(fs::exists(dir_.path() / "long.csv"));
    const auto lines = test::lines_of(test::read_file(dir_.path() / "long.partial.csv"));
    // A complete run would give 12 × 24 = 288 codes. Fewer proves that the run was cut short, and
    // at least 24 proves that a whole page was kept.
    EXPECT_LT(lines.size(), 12u * 24u);
    EXPECT_GE(lines.size(), 24u);
    // Never green: the headline says how far the run got and that the file is incomplete.
    EXPECT_TRUE(result_lines()[0].startsWith("⛔ Остановлено: прочитано ")) << result_lines()[0].toStdString();
    EXPECT_TRUE(result_lines()[0].endsWith(" — файл неполный")) << result_lines()[0].toStdString();
    EXPECT_FALSE(result_lines().join("\n").contains("✓"));
    // What was read is listed and its folder offered, as after a complete run.
    EXPECT_FALSE(list_items().isEmpty());
    EXPECT_NE(window_->findChild<QPushButton*>("open_folder"), nullptr);
}

// Closing during a run never waits for the run on the interface thread: the
// close comes back at once with the window still open and saying it saves,
// the event loop keeps turning while the run ends its page and writes its
// CSV, and then the window closes by itself (the last window: the program
// ends, as after any close). A second close meanwhile changes nothing.
TEST_F(Window, ClosingDuringARunSavesTheCodesFoundSoFar) {
    labels("long.pdf", 9, 12);
    window_->set_jobs(1);
    window_->process_pdf(path("long.pdf"));
    ASSERT_TRUE(test::run_loop_until([&] { return find<QLabel>("progress_text")->text().contains("стр."); }, 20000));
    window_->close();
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->running());
    EXPECT_EQ(find<QLabel>("progress_text")->text(), "Сохранение найденных кодов…");
    EXPECT_EQ(stop_label(), "Останавливаю…");
    window_->close();
    EXPECT_TRUE(window_->isVisible());

    // The program's own loop, as its main runs it: it turns while the run
    // stops, and ends when the window has closed.
    bool open_while_running = true;
    // Samples the window every millisecond while the run goes on. The flag is joined with &=, so a
    // single moment with the window gone during the run turns it false for good.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (window_->running()) open_while_running &= window_->isVisible();
    });
    watch.start(1);
    QTimer limit;
    limit.setSingleShot(true);
    // Ends the loop with code 1 if the window has not closed within a minute, so a window that
    // never closes fails the comparison with 0 below and does not hang the whole test program.
    QObject::connect(&limit, &QTimer::timeout, [] { QCoreApplication::exit(1); });
    limit.start(60000);
    EXPECT_EQ(QApplication::exec(), 0);
    EXPECT_TRUE(open_while_running);
    EXPECT_FALSE(window_->isVisible());
    EXPECT_FALSE(window_->running());
    EXPECT_FALSE(fs::exists(dir_.path() / "long.csv"));
    ASSERT_TRUE(fs::exists(dir_.path() / "long.partial.csv"));
    const auto lines = test::lines_of(test::read_file(dir_.path() / "long.partial.csv"));
    EXPECT_GE(lines.size(), 24u);
    EXPECT_LT(lines.size(), 12u * 24u);
}

// A window destroyed while a run goes on (the program quit otherwise) stops
// the run and waits for it: no thread outlives the window, the codes are saved.
TEST_F(Window, DestroyingTheWindowDuringARunEndsTheRun) {
    labels("long.pdf", 10, 12);
    window_->set_jobs(1);
    window_->process_pdf(path("long.pdf"));
    ASSERT_TRUE(test::run_loop_until([&] { return find<QLabel>("progress_text")->text().contains("стр."); }, 20000));
    // Blocks until the run has ended. The file is looked for straight after it, with no turn of
    // the event loop, so the saving must be complete by the time the destructor returns.
    window_.reset();
    ASSERT_TRUE(fs::exists(dir_.path() / "long.partial.csv"));
    EXPECT_GE(test::lines_of(test::read_file(dir_.path() / "long.partial.csv")).size(), 24u);
}

TEST_F(Window, ComparisonShowsItsFiguresAndOpensTheReport) {
    // Y stands in both files: four lines in all, three different codes and one of them shared. The
    // figures checked further down follow from these two files.
    test::write_file(dir_.path() / "a.csv", "X\nY\n");
    test::write_file(dir_.path() / "b.csv", "Y\nZ\n");
    desktop_.csv_picks.push_back({path("a.csv"), path("b.csv")});
    // The spy is attached before the click, so a signal sent too early, from within the click,
    // would be counted and fail the check for zero.
    QSignalSpy finished(window_.get(), &MainWindow::comparisonFinished);
    click("btn_compare");
    EXPECT_EQ(finished.count(), 0);  // read on a worker thread, not in the click
    EXPECT_TRUE(window_->running());
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(result_lines(), QStringList{"✓ Анализ завершен: 2 файла, 1 дубль между файлами"});
    QStringList figures;
    for (QWidget* item : list_items())
        if (auto* l = qobject_cast<QLabel*>(item)) figures << l->text();
    ASSERT_GE(figures.size(), 6);
    // The share is taken of the unique codes: 1 shared out of 3 gives 33,3 %. Out of all 4
    // readings it would be 25 %. The number has a decimal comma and a no-break space before the
    // sign.
    EXPECT_EQ(figures.mid(0, 5), (QStringList{"Всего кодов: 4", "Уникальных: 3", "Дубли между файлами: 1",
                                              "Процент дублей: 33,3\u00A0%", "Файл отчета:"}));
    // The line after the report's heading is the report's file name. The path opened by the button
    // has to end with this same text, which ties what is shown to what is opened.
    EXPECT_TRUE(figures[5].startsWith("duplicates_report_"));
    auto* open = window_->findChild<QPushButton*>("open_report");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    ASSERT_EQ(desktop_.opened.size(), 1);
    EXPECT_TRUE(desktop_.opened[0].endsWith(figures[5]));
}

// No file could be read, so no report: the list says why instead of naming
// an empty report and offering a button that opens nothing.
TEST_F(Window, AComparisonWithoutAReportSaysWhyAndOffersNothingToOpen) {
    // Two paths satisfy the minimum of two files, so the comparison does start, but neither was
    // ever written to disk and it has nothing to read.
    desktop_.csv_picks.push_back({path("missing_a.csv"), path("missing_b.csv")});
    click("btn_compare");
    ASSERT_TRUE(wait_idle());
    QStringList figures;
    for (QWidget* item : list_items())
        if (auto* l = qobject_cast<QLabel*>(item)) figures << l->text();
    ASSERT_FALSE(figures.isEmpty());
    EXPECT_EQ(figures.back(), "❌ Отчет не создан: не прочитан ни один файл");
    EXPECT_EQ(window_->findChild<QPushButton*>("open_report"), nullptr);
}

TEST_F(Window, ComparisonTellsFilesOfOneNameApart) {
    fs::create_directories(dir_.path() / "a");
    fs::create_directories(dir_.path() / "b");
    test::write_file(dir_.path() / "a" / "labels.csv", "X\nY\n");
    // The second file begins with a UTF-8 byte order mark. If the mark stayed on the first line,
    // that line would no longer equal Y and the comparison would find no shared code where one is
    // expected.
    test::write_file(dir_.path() / "b" / "labels.csv", "\xEF\xBB\xBF" "Y\nZ\n");
    desktop_.csv_picks.push_back({path("a/labels.csv"), path("b/labels.csv")});
    click("btn_compare");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(result_lines(), QStringList{"✓ Анализ завершен: 2 файла, 1 дубль между файлами"});
    const QStringList log = window_->log().lines();
    // The bare name labels.csv would be the same in both lines, so the parent folder is put before
    // it in the log.
    for (const char* line : {"[CSV] Загружен: a/labels.csv (2 кодов)", "[CSV] Загружен: b/labels.csv (2 кодов)"})
        EXPECT_TRUE(log.contains(QString::fromUtf8(line))) << line << "\n" << log.join("\n").toStdString();
}

TEST_F(Window, DroppedFilesAndTheOpenShortcutStartTheFlows) {
    labels("dropped.pdf", 12, 1);
    // A PDF and a path that cannot be read are dropped together: the unusable one must not keep
    // the PDF's run from starting.
    window_->open_dropped({QUrl::fromLocalFile(path("dropped.pdf")), QUrl::fromLocalFile(path("notes.txt"))});
    EXPECT_TRUE(window_->running());
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(fs::exists(dir_.path() / "dropped.csv"));

    window_->show();
    desktop_.files.push_back(std::nullopt);
    // Searched by type alone, so the key is compared before the shortcut is used. Emitting
    // activated directly avoids depending on keyboard focus, which a test run may not have.
    auto* shortcut = window_->findChild<QShortcut*>();
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->key(), QKeySequence(QKeySequence::Open));
    emit shortcut->activated();
    EXPECT_EQ(result_lines(), QStringList{"Файл не выбран."});
}

TEST_F(Window, EveryPathHandedOverIsReadOrNamedWithItsReason) {
    fs::create_directories(dir_.path() / "in");
    labels("in/a.pdf", 21, 1);
    labels("loose.pdf", 22, 1);
    test::write_file(dir_.path() / "notes.txt", "not a PDF\n");
    // Four kinds of path in one drop: a folder, a PDF outside it, an existing file of another type
    // and a path that does not exist. The first two make one run; the other two are told in a
    // single notice, each with its own reason.
    window_->open_dropped({QUrl::fromLocalFile(path("in")), QUrl::fromLocalFile(path("loose.pdf")),
                           QUrl::fromLocalFile(path("notes.txt")), QUrl::fromLocalFile(path("gone.pdf"))});
    const auto snack_texts = [&] {
        QStringList texts;
        for (const QLabel* l : window_->findChildren<QLabel*>("snack")) texts << l->text();
        return texts;
    };
    EXPECT_EQ(snack_texts(), QStringList{"Не открыто: «notes.txt» — не PDF и не папка; «gone.pdf» — путь не найден"});
    ASSERT_TRUE(wait_idle());
    // The folder and the PDF beside it in one run: both read.
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "a.csv"));
    EXPECT_TRUE(fs::exists(dir_.path() / "loose.csv"));
    // One page from each source gives 24 + 24 codes. The headline has no part about codes in
    // several files, because the two PDFs were made from different seeds and share none.
    EXPECT_EQ(result_lines().value(0), "✓ Найдено 48 кодов в 2 файлах");

    // Nothing to read: the reasons are the result.
    window_->open_dropped({QUrl::fromLocalFile(path("notes.txt"))});
    EXPECT_FALSE(window_->running());
    // With no run to follow, the reason takes the place of the result and names the full path,
    // where the notice above used the short file name.
    EXPECT_EQ(result_lines(), QStringList{"[ERROR] " + path("notes.txt") + ": не PDF и не папка"});
}

TEST_F(Window, TheJournalShowsTheLinesFollowsNewOnesAndCopiesAndSavesThem) {
    // Written before the journal exists, so it can only appear there if the dialog loads the lines
    // already kept. The line sent later checks the other way in, following while it is open.
    common::diag(common::Tag::Info, "строка до журнала");
    click("journal_button");
    auto* journal = window_->findChild<JournalDialog*>("journal_dialog");
    ASSERT_NE(journal, nullptr);
    EXPECT_TRUE(journal->isVisible());
    EXPECT_TRUE(journal->text().contains("[INFO] строка до журнала"));
    common::diag(common::Tag::Warn, "строка после");
    // Lets the new line be delivered to the open dialog before its text is read.
    QApplication::processEvents();
    EXPECT_TRUE(journal->text().endsWith("[WARN] строка после")) << journal->text().toStdString();
    click("journal_button");  // the open one is raised, not another opened
    EXPECT_EQ(window_->findChildren<JournalDialog*>().size(), 1);

    QTest::mouseClick(journal->findChild<QPushButton*>("journal_copy"), Qt::LeftButton);
    EXPECT_EQ(QApplication::clipboard()->text(), journal->text());
    desktop_.saves.push_back(path("journal.txt"));
    QTest::mouseClick(journal->findChild<QPushButton*>("journal_save"), Qt::LeftButton);
    // The saved file ends its last line with a newline, which the dialog's text and the clipboard
    // copy do not have.
    EXPECT_EQ(QString::fromStdString(test::read_file(dir_.path() / "journal.txt")), journal->text() + "\n");
    journal->close();
}

TEST_F(Window, ADeviceProblemIsToldWithItsReasonAndALinkToTheJournal) {
    const auto snack_texts = [&] {
        QStringList texts;
        for (const QLabel* l : window_->findChildren<QLabel*>("snack")) texts << l->text();
        return texts;
    };
    // The labels of scanned codes are told by the scan station, not here.
    common::diag(common::Tag::Print, "12:00:01", "❌ Ошибка печати: принтер не найден");
    common::diag(common::Tag::Scanner, "Подключено к COM3");
    QApplication::processEvents();
    // The events are processed first, so an empty list means that these two lines raise no notice,
    // not that a notice is still on its way.
    EXPECT_TRUE(snack_texts().isEmpty()) << snack_texts().join(" | ").toStdString();

    common::diag(common::Tag::Scanner, "Не удалось открыть COM9 @ 9600: нет такого порта");
    common::diag(common::Tag::Scanner, "Не удалось открыть COM9 @ 9600: нет такого порта");  // a retry: told once
    common::diag(common::Tag::Print, "Шаблон ярлык.json битый: не JSON");
    QApplication::processEvents();
    // Three lines were sent but only two notices are expected: the repeated port failure has the
    // same text and is shown once, while the template problem gets its own.
    EXPECT_EQ(snack_texts(), (QStringList{"⚠ Не удалось открыть COM9 @ 9600: нет такого порта",
                                          "⚠ Шаблон ярлык.json битый: не JSON"}));
    // Both notices are up and this takes the first link found. Either would do, since the link
    // leads to the journal as a whole and not to a single line.
    auto* link = window_->findChild<QPushButton*>("snack_action");
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->text(), "Журнал");
    QTest::mouseClick(link, Qt::LeftButton);
    auto* journal = window_->findChild<JournalDialog*>("journal_dialog");
    ASSERT_NE(journal, nullptr);
    EXPECT_TRUE(journal->text().contains("[SCANNER] Не удалось открыть COM9 @ 9600: нет такого порта"));
    journal->close();
}

TEST_F(Window, ProgressLines) {
    window_->update_progress(3, 10, "⚖️ Сбалансированный", 36);
    EXPECT_EQ(find<QLabel>("progress_text")->text(), "3 / 10 стр. · ⚖️ Сбалансированный · кодов 36");
    // The bar runs in thousandths: 3 of 10 pages is 300. The finer scale lets long runs move
    // visibly between two pages.
    EXPECT_EQ(find<QProgressBar>("progress_bar")->value(), 300);
    // Zero pages is the state before the size of the document is known. The bar must read 0
    // without dividing by the total, and the empty mode and the zero code count drop out of the
    // text with their separators.
    window_->update_progress(0, 0, "", 0);
    EXPECT_EQ(find<QLabel>("progress_text")->text(), "0 / 0 стр.");
    EXPECT_EQ(find<QProgressBar>("progress_bar")->value(), 0);
    window_->update_folder_progress(7, 12, 2, 5, 410, "b.pdf");
    EXPECT_EQ(find<QLabel>("progress_text")->text(), "Файл 2 из 5 · 7/12 стр. · всего кодов 410");
    EXPECT_EQ(find<QLabel>("current_file")->text(), "📄 b.pdf");
    // One file is done and the second is at 7 of 12 pages: (1 + 0.583) / 5 × 1000 = 316.7, cut to
    // 316. The file number counts from 1, so only the files before the current one count as
    // complete.
    EXPECT_EQ(find<QProgressBar>("progress_bar")->value(), static_cast<int>((1 + 7.0 / 12) / 5 * 1000));
    window_->update_folder_progress(0, 0, 1, 2, 0, "");
    EXPECT_EQ(find<QLabel>("progress_text")->text(), "Файл 1 из 2 · 0/0 стр.");
    EXPECT_TRUE(find<QLabel>("current_file")->isHidden());
}

TEST_F(Window, ShortPagesAreNamedInTheResult) {
    auto full = fixtures::make_document(Layout::A4x24, 3, 14);
    // Drops four of the 24 symbols on the middle page. The full pages on either side of it show
    // what a page should hold, and that is the 24 named in the notice.
    full.pages[1].page.symbols.resize(20);  // page 2 of 3 falls short
    test::write_label_pdf(dir_, "short.pdf", full.pages);
    window_->process_pdf(path("short.pdf"));
    ASSERT_TRUE(wait_idle());
    const auto lines = result_lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "⚠️ На 1 стр. распознано меньше ожидаемого (24 кода на страницу): 2. Проверьте эти "
                        "страницы — возможно, качество печати ниже обычного.");
}

TEST_F(Window, DamagedPagesAreNamedInTheResult) {
    const auto doc = fixtures::make_document(Layout::A4x24, 2, 15);
    test::write_label_pdf(dir_, "whole.pdf", doc.pages);
    const std::string bytes = test::read_file(dir_.path() / "whole.pdf");
    // Keeps the first three quarters of the bytes. A PDF usually has its cross-reference table at
    // the end, so that is lost together with part of the second page, while the first page can
    // still be recovered with its 24 codes.
    test::write_file(dir_.path() / "cut.pdf", bytes.substr(0, bytes.size() * 3 / 4));
    window_->process_pdf(path("cut.pdf"));
    ASSERT_TRUE(wait_idle());
    const auto lines = result_lines();
    EXPECT_TRUE(lines.contains("⚠️ PDF повреждён: 1 стр. прочитаны не полностью: 2. Коды с этих страниц могут "
                               "отсутствовать — проверьте исходный файл."))
        << lines.join("\n").toStdString();
    EXPECT_EQ(lines.value(0), "⚠ Файл неполный: 1 из 2 стр. прочитаны не целиком, 24 кода");
    // Page 1's codes are kept, under a name that says the file is incomplete.
    EXPECT_TRUE(std::filesystem::exists(dir_.path() / "cut.partial.csv"));
    EXPECT_FALSE(std::filesystem::exists(dir_.path() / "cut.csv"));
}

// A finished run as the worker hands it to the window: `files` with the
// given short-page marks; the first file's notice is set when it has marks.
ExtractionResult finished_run(runs::RunKind kind, const std::vector<std::pair<QString, std::vector<int>>>& files) {
    auto s = std::make_shared<runs::ExtractionSummary>();
    s->kind = kind;
    s->file_count = static_cast<int>(files.size());
    // The analyzer stays empty: the result is present but lists no codes, although the summary
    // speaks of 20. That is enough for the notices and links these runs are made for, but not for
    // checks of the codes list.
    auto analyzer = std::make_shared<analysis::CodeAnalyzer>();
    for (const auto& [pdf, short_pages] : files) {
        runs::FileResult f;
        f.pdf = pdf.toStdString();
        // Taken before the file is appended, so numbering starts at 1: with three files the
        // indexes are 1, 2 and 3, and each carries the total of 3 in count.
        f.index = static_cast<int>(s->files.size()) + 1;
        f.count = s->file_count;
        f.code_count = 20;
        f.csv_path = f.pdf + ".csv";
        if (!short_pages.empty())
            f.short_pages_notice = "⚠️ На " + std::to_string(short_pages.size()) + " стр. распознано меньше ожидаемого";
        for (int p : short_pages) {
            recognition::PageMarks m;
            m.page = p;
            m.width = 595;
            m.height = 842;
            // Two unread places on each marked page. The viewer's count of 2 unread in the tests
            // comes from here and not from the PDF.
            m.unread = {{100, 100, 50, 50}, {200, 100, 50, 50}};
            f.short_page_marks.push_back(m);
        }
        s->files.push_back(std::move(f));
    }
    s->results = analyzer;
    s->stats.unique_codes = 20;
    return s;
}

// Hands the window a made-up result and then looks at the links it offers, so a test can pick
// which pages are short without having to produce such a reading.
class ShortPagesLinks : public Window {
protected:
    void finish(const ExtractionResult& s) {
        // The result is sent through the window's own channel, the way a worker's result comes in,
        // so the window's ordinary handling of an ended run is what gets tested. The spy stands
        // before the emit and counts the signal whether it is delivered at once or through the
        // event loop.
        auto* channel = window_->findChild<RunChannel*>();
        ASSERT_NE(channel, nullptr);
        QSignalSpy finished(window_.get(), &MainWindow::runFinished);
        emit channel->extractionEnded(s);
        ASSERT_TRUE(test::run_loop_until([&] { return finished.count() == 1; }, 5000));
    }
    QList<QPushButton*> links() const {
        QList<QPushButton*> shown;
        // findChildren also returns hidden buttons, such as links that have been taken down but
        // not yet deleted. Only those a user could click are counted.
        for (auto* b : window_->findChildren<QPushButton*>("show_unread"))
            if (b->isVisible()) shown << b;
        return shown;
    }
};

TEST_F(ShortPagesLinks, APdfRunsNoticeOpensItsShortPages) {
    // The summary is made up but the PDF has to exist, with at least three pages, because the
    // viewer draws the marked pages from it.
    labels("short.pdf", 31, 3);
    finish(finished_run(runs::RunKind::Pdf, {{path("short.pdf"), {2, 3}}}));
    const auto lines = result_lines();
    EXPECT_TRUE(lines.contains("⚠️ На 2 стр. распознано меньше ожидаемого")) << lines.join("\n").toStdString();
    ASSERT_EQ(links().size(), 1);
    EXPECT_EQ(links()[0]->text(), "Показать");

    QTest::mouseClick(links()[0], Qt::LeftButton);
    auto* viewer = window_->findChild<UnreadPagesViewer*>("unread_viewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_FALSE(viewer->isModal());
    // The viewer opens on the first short page and counts short pages only: page 2 is the first of
    // two, though the file has three.
    EXPECT_EQ(viewer->findChild<QLabel*>("unread_page_label")->text(), "Стр. 2 · 1 из 2");
    EXPECT_EQ(viewer->findChild<QLabel*>("unread_count")->text(), "Не прочитано: 2");
    // A second click brings the same viewer forward.
    QTest::mouseClick(links()[0], Qt::LeftButton);
    EXPECT_EQ(window_->findChildren<UnreadPagesViewer*>().size(), 1);
    // Becomes null when the viewer is destroyed, which a raw pointer could not tell. Closing has
    // to delete the viewer and not just hide it, and the loop must turn for that deletion to take
    // place.
    QPointer<UnreadPagesViewer> alive(viewer);
    viewer->close();
    test::run_loop_until([&] { return alive.isNull(); }, 5000);
    EXPECT_TRUE(alive.isNull());
}

// The whole way: a sheet with one label defaced and one missing, read by the
// window; its link opens the viewer on page 2, drawn by the real renderer
// with one red frame.
TEST_F(ShortPagesLinks, AShortPageOfARealRunOpensMarked) {
    const auto sheet = test::make_short_sheet();
    test::write_label_pdf(dir_, "short.pdf", sheet.doc.pages);
    window_->process_pdf(path("short.pdf"));
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(links().size(), 1);
    QTest::mouseClick(links()[0], Qt::LeftButton);
    auto* viewer = window_->findChild<UnreadPagesViewer*>("unread_viewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_EQ(viewer->findChild<QLabel*>("unread_page_label")->text(), "Стр. 2 · 1 из 1");
    // Two labels are short on this page but only one is framed: the defaced label leaves a spot to
    // point at, the absent one leaves nothing.
    EXPECT_EQ(viewer->findChild<QLabel*>("unread_count")->text(), "Не прочитано: 1");
    viewer->close();
}

TEST_F(ShortPagesLinks, NoLinkWithoutMarks) {
    auto run = finished_run(runs::RunKind::Pdf, {{path("a.pdf"), {}}});
    // The helper writes a notice only for files with marks, so the notice is put into a copy by
    // hand. This parts the two: the notice must show on its own, and the link depends on the marks
    // alone.
    auto with_notice = std::make_shared<runs::ExtractionSummary>(*run);
    with_notice->files[0].short_pages_notice = "⚠️ На 1 стр. распознано меньше ожидаемого";  // marks not kept
    finish(with_notice);
    EXPECT_TRUE(result_lines().contains("⚠️ На 1 стр. распознано меньше ожидаемого"));
    EXPECT_TRUE(links().isEmpty());
}

TEST_F(ShortPagesLinks, AFolderRunLinksEachFileWithShortPagesAndANewRunTakesThemAway) {
    labels("a.pdf", 32, 1);
    labels("c.pdf", 33, 1);
    // The middle file has no short pages and gets no link, so link 0 is for a.pdf and link 1 for
    // c.pdf. It is also not written to disk, as nothing here opens it.
    finish(finished_run(runs::RunKind::Folder,
                        {{path("a.pdf"), {1}}, {path("b.pdf"), {}}, {path("c.pdf"), {1}}}));
    const auto lines = result_lines();
    ASSERT_EQ(links().size(), 2);
    // In a folder run the notice starts with its file's name, which a single PDF's notice does not
    // need.
    EXPECT_TRUE(lines.contains("a.pdf: ⚠️ На 1 стр. распознано меньше ожидаемого")) << lines.join("\n").toStdString();
    EXPECT_TRUE(lines.contains("c.pdf: ⚠️ На 1 стр. распознано меньше ожидаемого"));
    QTest::mouseClick(links()[1], Qt::LeftButton);
    auto* viewer = window_->findChild<UnreadPagesViewer*>("unread_viewer");
    ASSERT_NE(viewer, nullptr);
    EXPECT_TRUE(viewer->windowTitle().endsWith("c.pdf")) << viewer->windowTitle().toStdString();
    // The other file's link replaces the viewer with its own.
    QPointer<UnreadPagesViewer> first(viewer);
    QTest::mouseClick(links()[0], Qt::LeftButton);
    // The first viewer is deleted through the event loop, so it has to be gone before the
    // remaining ones are counted; otherwise two might be found for a moment.
    test::run_loop_until([&] { return first.isNull(); }, 5000);
    EXPECT_TRUE(first.isNull());
    const auto viewers = window_->findChildren<UnreadPagesViewer*>();
    ASSERT_EQ(viewers.size(), 1);
    EXPECT_TRUE(viewers[0]->windowTitle().endsWith("a.pdf"));

    // A new run (of a PDF whose pages are all full) leaves no link behind.
    window_->process_pdf(path("a.pdf"));
    // Checked before waiting: the old links must be gone as soon as the new run starts, or a click
    // during it would open pages of the previous result.
    EXPECT_TRUE(links().isEmpty());
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(links().isEmpty());
}

TEST(ProgressThrottle, RefreshesAreThrottled) {
    ProgressThrottle throttle;
    EXPECT_TRUE(throttle.ready());
    // This second call follows the first at once and falls within the throttle's interval, so it
    // is refused. Passing true lets an update through regardless of the interval, for one that
    // must not be dropped.
    EXPECT_FALSE(throttle.ready());
    EXPECT_TRUE(throttle.ready(true));
}


TEST_F(Window, ToolsButtonOpensTheDialogOverTheWindowWithoutBlockingAndDeletesItOnClose) {
    click("tools_button");  // returns at once: the dialog is opened, not executed
    auto* dialog = window_->findChild<QDialog*>("tools_dialog");
    ASSERT_NE(dialog, nullptr);
    // Watches for the deletion, since the raw pointer must not be used once the dialog has been
    // closed.
    QPointer<QDialog> alive(dialog);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->windowModality(), Qt::WindowModal);
    auto* open = dialog->findChild<QPushButton*>("tool_open");
    ASSERT_NE(open, nullptr);
    QTest::mouseClick(open, Qt::LeftButton);
    EXPECT_EQ(desktop_.opened, QStringList{QString::fromStdString(ecosystem::deployment().TESSARIN_URL) + "/tools/orvalis"});
    QTest::mouseClick(dialog->findChild<QPushButton*>("tools_close"), Qt::LeftButton);
    // Deferred deletions are not carried out by processEvents, so they are sent explicitly here.
    // Without this line the closed dialog would still be alive at the next check.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(alive.isNull());
}

// A run's results belong to the view that shows them: a good PDF, then an
// unreadable one, then typing in the search field never reads the first
// run's freed codes (run under AddressSanitizer).
TEST_F(Window, TypingAfterAFailedRunNeverReadsTheEarlierRunsCodes) {
    labels("good.pdf", 21, 1);
    test::write_file(dir_.path() / "broken.pdf", "%PDF-1.4\n" + std::string(100, '\x02'));
    auto* field = find<QLineEdit>("search_field");
    EXPECT_FALSE(field->isEnabled());  // nothing to search before a run

    window_->process_pdf(path("good.pdf"));
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(field->isEnabled());
    EXPECT_EQ(list_items().size(), 24);

    window_->process_pdf(path("broken.pdf"));
    EXPECT_FALSE(field->isEnabled());  // a run clears the previous results at its start
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(result_lines()[0].startsWith("❌ Ошибка: "));
    // Typing and switching filters are the two ways to make the list filter its codes again. After
    // the failed run both must find nothing: no rows, no statistics and a field that stays
    // disabled.
    QTest::keyClicks(field, "01");
    click("filter_valid");
    click("filter_all");
    QApplication::processEvents();
    EXPECT_FALSE(field->isEnabled());
    EXPECT_TRUE(list_items().isEmpty());
    EXPECT_EQ(find<QLabel>("stats_text")->text(), "");

    // The next good run lists its own codes and can be searched again.
    window_->process_pdf(path("good.pdf"));
    ASSERT_TRUE(wait_idle());
    ASSERT_TRUE(field->isEnabled());
    // Emptied first so that the query is exactly the text typed next. No code contains it, and the
    // list then holds one row with a message, which is why its size is 1 and not 0.
    field->clear();
    QTest::keyClicks(field, "zz-no-such-code");
    ASSERT_EQ(list_items().size(), 1);
    EXPECT_EQ(qobject_cast<QLabel*>(list_items()[0])->text(), "Ничего не найдено");
}

// The CSV is written first; a usage record that cannot be raised is logged
// and the run's results still show.
TEST_F(Window, ACounterFailureNeverCostsARun) {
    auto doc = labels("labels.pdf", 22, 1);
    auto record = telemetry::load_telemetry_data();
    // Puts a word where a number belongs, so raising this counter fails when the run tries to add
    // its 24 codes to it.
    record["counters"]["codes_recognized_total"] = "много";
    telemetry::save_telemetry_data(record);

    window_->process_pdf(path("labels.pdf"));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(result_lines(), (QStringList{"✓ Найдено 24 уникальных кода", "⚠️ Дублей: 0 (0 повторений)", "📁 labels.csv"}));
    EXPECT_EQ(test::lines_of(test::read_file(dir_.path() / "labels.csv")).size(), 24u);
    EXPECT_EQ(list_items().size(), 24);
    bool logged = false;
    // Only the start of the line is compared, because the rest is the text of the underlying
    // error.
    for (const QString& line : window_->log().lines()) logged |= line.startsWith("[ERROR] Не удалось обновить счётчики: ");
    EXPECT_TRUE(logged) << window_->log().lines().join("\n").toStdString();
}

TEST_F(Window, ARunSignalsItsStartProgressAndSummary) {
    labels("labels.pdf", 23, 3);
    // The spies are attached before the run because its start is signalled inside process_pdf: the
    // count is already 1 before the event loop turns.
    QSignalSpy started(window_.get(), &MainWindow::runStarted);
    QSignalSpy progress(window_.get(), &MainWindow::progress);
    QSignalSpy finished(window_.get(), &MainWindow::runFinished);
    window_->process_pdf(path("labels.pdf"));
    ASSERT_EQ(started.count(), 1);
    EXPECT_EQ(started[0][0].toString(), path("labels.pdf"));
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(finished.count(), 1);
    const auto summary = finished[0][0].value<ExtractionResult>();
    ASSERT_NE(summary, nullptr);
    // Three pages of 24 codes, with none repeated, so the unique count and the full list of
    // readings are both 72.
    EXPECT_EQ(summary->stats.unique_codes, 72);
    ASSERT_NE(summary->results, nullptr);
    EXPECT_EQ(summary->results->all_codes.size(), 72u);
    ASSERT_GE(progress.count(), 1);  // the last page always shows
    EXPECT_TRUE(progress.back()[0].toString().startsWith("3 / 3 стр. · ")) << progress.back()[0].toString().toStdString();

    // The worker's lines reached the window's log, in order.
    const QStringList log = window_->log().lines();
    // Gives the position of the first line with the prefix, or -1. The check for at least 0 is
    // needed next to the order check: if the first line were absent, its -1 would be below the
    // second line's position and the order would seem right.
    const auto at = [&](const QString& prefix) {
        for (int i = 0; i < log.size(); ++i)
            if (log[i].startsWith(prefix)) return i;
        return -1;
    };
    EXPECT_GE(at("[PDF] Обработка: "), 0);
    EXPECT_GT(at("[INFO] Кодов: 72, дублей: 0"), at("[PDF] Обработка: "));
}

}  // namespace
}  // namespace orvalis::ui

namespace orvalis::ui {
namespace {

// What goes wrong with the settings store reaches the user in the window,
// not only the console: a damaged file set aside, a file that cannot be read
// (and is therefore never written over), a problem met on another thread.
TEST(WindowStore, TheStoresProblemsAreShownInTheWindow) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> spoil;  // the product file
        // Only the beginning is compared, because what follows depends on the temporary folder or
        // on the name given to the file set aside.
        QString shown;                              // the snack begins so
    } cases[] = {
        {"a folder in place of the file", [](const fs::path& f) { fs::create_directories(f / "inside"); },
         "❌ Настройки программы не читаются: файл хранилища "},
        {"a damaged file", [](const fs::path& f) { test::write_file(f, "{\"PrintConfig\": "); },
         "⚠️ Файл настроек Orvalis.json был повреждён и сохранён как Orvalis.json.damaged-"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const fs::path folder = dir.path() / "VELDRANE" / "Tessarin";
        fs::create_directories(folder);
        // The file is spoiled before the backend and the window exist, so the problem is met
        // during the window's own start and must be kept until it can be shown.
        c.spoil(folder / "Orvalis.json");
        state::use_backend(state::make_file_backend(folder));
        FakeDesktop desktop;
        auto window = std::make_unique<MainWindow>(desktop, nullptr);
        window->show();
        const auto snacks = [&] {
            QStringList texts;
            for (const QLabel* l : window->findChildren<QLabel*>("snack")) texts << l->text();
            return texts;
        };
        ASSERT_TRUE(test::run_loop_until([&] { return !snacks().isEmpty(); }, 3000)) << c.what;
        // The condition is never true, so this simply turns the loop for 200 ms and the result is
        // not needed. A second notice about the same problem would arrive in that time and fail
        // the count of one.
        test::run_loop_until([] { return false; }, 200);
        ASSERT_EQ(snacks().size(), 1) << c.what << ": " << snacks().join(" | ").toStdString();
        EXPECT_TRUE(snacks()[0].startsWith(c.shown)) << c.what << ": " << snacks()[0].toStdString();

        // From another thread, as the scanner's counting would meet it.
        QSignalSpy told(window.get(), &MainWindow::storeProblem);
        fs::remove(folder / "Profile.json");  // the window's start wrote the machine identifier
        // The regular file had to be removed first, since a directory cannot be created over it.
        // With a folder in its place the shared profile can no longer be read.
        fs::create_directories(folder / "Profile.json" / "inside");
        // The thread has ended before the loop turns again, so the problem cannot be shown from
        // within it: it has to be passed to the interface thread and appear there once events are
        // processed.
        std::thread([] { state::set_shared("hwid", "0123456789abcdef"); }).join();
        ASSERT_TRUE(test::run_loop_until([&] { return snacks().size() == 2; }, 3000)) << c.what;
        ASSERT_EQ(told.count(), 1);
        EXPECT_TRUE(told[0][0].toString().startsWith("Настройки общего профиля не читаются: файл хранилища "));
        EXPECT_FALSE(told[0][1].toBool());
        // The window goes before the backend is changed and before the temporary folder is removed
        // at the end of the pass. The memory backend then keeps later code away from a folder that
        // no longer exists.
        window.reset();
        state::use_backend(state::make_memory_backend());
    }
}

TEST(PrintChip, ValueFollowsTheStoredSettings) {
    const std::string cyr24 = "Принтер-этикеток-Zebra-1";  // 24 characters, 40 bytes
    // Switching printing off wins over a stored printer name, and printing switched on without a
    // name is a warning. A name of 24 characters is shown whole; with 25 it is cut to its first 22
    // and an ellipsis. Length is counted in characters, since the Cyrillic name takes more bytes
    // than that and must still fit.
    const struct {
        settings::PrintConfig config;
        QString text;
        const char* colour;
    } cases[] = {
        {{false, "Zebra", ""}, "ВЫКЛ", ecosystem::TEXT_MUTED},
        {{true, "", ""}, "ВКЛ (принтер не выбран)", ecosystem::STATUS_WARNING},
        {{true, "Zebra", ""}, "ВКЛ → Zebra", ecosystem::STATUS_SUCCESS},
        {{true, cyr24, ""}, "ВКЛ → " + QString::fromStdString(cyr24), ecosystem::STATUS_SUCCESS},
        {{true, cyr24 + "X", ""}, "ВКЛ → " + QString::fromStdString(cyr24).left(22) + "…", ecosystem::STATUS_SUCCESS},
    };
    for (const auto& c : cases) {
        const auto [text, colour] = format_print_value(c.config);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(colour, QColor(c.colour));
    }
}

}  // namespace
}  // namespace orvalis::ui

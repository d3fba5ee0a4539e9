// The window's flows on real fixture PDFs, with the desktop's dialogs stood in for.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QKeyEvent>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QShortcut>
#include <deque>

#include "state/state.hpp"
#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/desktop.hpp"
#include "ui/main_window.hpp"
#include "ui/print_chip.hpp"

namespace orvalis::ui {
namespace {
namespace fs = std::filesystem;
using fixtures::Layout;
using test::TempDir;

// Answers the dialogs from queues and records what was opened.
class FakeDesktop : public Desktop {
public:
    std::deque<std::optional<QString>> files, folders;
    std::deque<QStringList> csv_picks;
    QStringList opened;
    std::optional<QString> choose_pdf(QWidget*) override { return pop(files); }
    std::optional<QString> choose_folder(QWidget*) override { return pop(folders); }
    QStringList choose_csv_files(QWidget*) override {
        if (csv_picks.empty()) return {};
        auto v = csv_picks.front();
        csv_picks.pop_front();
        return v;
    }
    bool open_url(const QString& url, QString*) override { return opened << url, true; }
    bool open_path(const QString& path, QString*) override { return opened << path, true; }

private:
    static std::optional<QString> pop(std::deque<std::optional<QString>>& q) {
        if (q.empty()) return std::nullopt;
        auto v = q.front();
        q.pop_front();
        return v;
    }
};

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        state::use_backend(state::make_memory_backend());
        auto d = std::make_unique<FakeDesktop>();
        desktop_ = d.get();
        use_desktop(std::move(d));
        window_ = std::make_unique<MainWindow>();
        window_->jobs = 2;
        window_->results->exports_base = QString::fromStdString(dir_.path().string());
    }
    void TearDown() override {
        window_.reset();
        state::use_backend(state::make_memory_backend());
    }
    bool wait_idle(int ms = 60000) {
        return test::run_loop_until([&] { return !window_->running(); }, ms);
    }
    QString path(const std::string& name) const { return QString::fromStdString((dir_.path() / name).string()); }
    fixtures::Document labels(const std::string& name, unsigned seed, int pages = 2) {
        auto doc = fixtures::make_document(Layout::A4x24, pages, seed);
        test::write_label_pdf(dir_, name, doc.pages);
        return doc;
    }
    long long counter(const char* name) {
        const auto c = telemetry::get_counters();
        return c.contains(name) ? c[name].get<long long>() : 0;
    }
    TempDir dir_;
    FakeDesktop* desktop_ = nullptr;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(Window, StartsWithItsHintAndChips) {
    EXPECT_EQ(window_->windowTitle().toStdString(), "Orvalis 8.4 — " + ecosystem::deployment().VENDOR_SITE_NAME);
    EXPECT_EQ(window_->minimumSize(), QSize(780, 780));
    EXPECT_EQ(window_->result_text->text(), "Выберите файл PDF или папку с файлами PDF");
    EXPECT_EQ(window_->codes_chip.value->text(), "0 кодов");
    EXPECT_EQ(window_->scanner_chip.value->text(), "не подключён");
    EXPECT_EQ(window_->print_chip.value->text(), "ВЫКЛ");
    EXPECT_TRUE(window_->stop_btn->isHidden());
}

TEST_F(Window, CancelledDialogsSayNothingWasChosen) {
    window_->select_and_process_pdf();
    EXPECT_EQ(window_->result_lines(), QStringList{"Файл не выбран."});
    window_->select_and_process_folder();
    EXPECT_EQ(window_->result_lines(), QStringList{"Папка не выбрана."});
    window_->compare_csv_files();
    EXPECT_EQ(window_->result_lines(), QStringList{"Нужно выбрать минимум 2 файла."});
}

TEST_F(Window, PdfRunWritesTheCsvAndShowsItsLines) {
    auto doc = fixtures::make_document(Layout::Mixed, 6, 3);  // holds a code on two pages
    test::write_label_pdf(dir_, "labels.pdf", doc.pages);
    const auto codes = fixtures::all_codes(doc);
    desktop_->files.push_back(path("labels.pdf"));
    window_->select_and_process_pdf();
    EXPECT_TRUE(window_->running());
    EXPECT_FALSE(window_->btn->isEnabled());
    EXPECT_FALSE(window_->stop_btn->isHidden());
    ASSERT_TRUE(wait_idle());
    const auto unique = static_cast<int>(codes.size()) - 1;
    EXPECT_EQ(window_->result_lines(),
              (QStringList{QString("✓ Найдено %1 уникальных кодов").arg(unique), "⚠️ Дублей: 1 (1 повторений)",
                           "📁 labels.csv"}));
    std::string csv;
    for (const auto& c : codes) csv += c + "\n";
    EXPECT_EQ(test::read_file(dir_.path() / "labels.csv"), csv);
    EXPECT_TRUE(fs::exists(dir_.path() / "labels_duplicates.csv"));
    EXPECT_EQ(window_->codes_chip.value->text(), QString("%1 кодов").arg(codes.size()));
    EXPECT_EQ(counter("pdfs_processed_total"), 1);
    EXPECT_TRUE(window_->stop_btn->isHidden());
    EXPECT_TRUE(window_->btn->isEnabled());
    EXPECT_GT(window_->results->list_count(), 0);

    auto* open = window_->findChild<QPushButton*>("open_folder");
    ASSERT_NE(open, nullptr);
    open->click();
    EXPECT_EQ(desktop_->opened, QStringList{QString::fromStdString(dir_.path().string())});
}

TEST_F(Window, PdfWithoutCodesAndUnreadablePdf) {
    fixtures::PageOut blank;
    blank.page = {210, 297, {}, {}, {}};
    test::write_label_pdf(dir_, "blank.pdf", {blank});
    test::write_file(dir_.path() / "broken.pdf", "%PDF-1.4\n" + std::string(100, '\x02'));
    window_->process_pdf(path("blank.pdf"));
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(window_->result_lines(), QStringList{"⚠ DataMatrix коды не найдены."});
    EXPECT_FALSE(fs::exists(dir_.path() / "blank.csv"));
    EXPECT_EQ(counter("pdfs_processed_total"), 0);

    window_->process_pdf(path("broken.pdf"));
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(window_->result_lines().size(), 1);
    EXPECT_TRUE(window_->result_lines()[0].startsWith("❌ Ошибка: Не удалось открыть PDF")) << window_->result_lines()[0].toStdString();
    EXPECT_TRUE(window_->btn->isEnabled());
}

TEST_F(Window, FolderRunCountsEveryFileWithCodes) {
    fs::create_directories(dir_.path() / "in");
    auto a = fixtures::make_document(Layout::A4x24, 2, 5);
    test::write_label_pdf(dir_, "in/a.pdf", a.pages);
    fixtures::PageOut blank;
    blank.page = {210, 297, {}, {}, {}};
    test::write_label_pdf(dir_, "in/b.pdf", {blank});
    test::write_label_pdf(dir_, "in/c.pdf", a.pages);  // the same codes again: all duplicates
    desktop_->folders.push_back(path("in"));
    window_->select_and_process_folder();
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(window_->result_lines(), QStringList{"✓ Найдено 96 кодов в 2 файлах"});
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "a.csv"));
    EXPECT_FALSE(fs::exists(dir_.path() / "in" / "b.csv"));
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "c.csv"));
    EXPECT_EQ(counter("folders_processed_total"), 2);
    EXPECT_EQ(counter("codes_recognized_total"), 96);
    EXPECT_NE(window_->results->stats_text->text().indexOf("⚠️ 48"), -1) << window_->results->stats_text->text().toStdString();
}

TEST_F(Window, FolderRunEndsAtADamagedFileAndEmptyFolders) {
    fs::create_directories(dir_.path() / "in");
    auto a = fixtures::make_document(Layout::A4x24, 1, 6);
    test::write_label_pdf(dir_, "in/a.pdf", a.pages);
    test::write_file(dir_.path() / "in" / "b.pdf", "%PDF-1.4\n" + std::string(100, '\x03'));
    test::write_label_pdf(dir_, "in/c.pdf", a.pages);
    window_->process_folder(path("in"));
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(window_->result_lines().size(), 1);
    EXPECT_TRUE(window_->result_lines()[0].startsWith("❌ Ошибка: ")) << window_->result_lines()[0].toStdString();
    EXPECT_TRUE(fs::exists(dir_.path() / "in" / "a.csv"));
    EXPECT_FALSE(fs::exists(dir_.path() / "in" / "c.csv"));

    fs::create_directories(dir_.path() / "empty");
    window_->process_folder(path("empty"));
    EXPECT_EQ(window_->result_lines(), QStringList{"⚠ В папке нет PDF файлов."});
    EXPECT_TRUE(window_->stop_btn->isHidden());
}

TEST_F(Window, StopKeepsThePagesDone) {
    labels("long.pdf", 8, 12);
    window_->jobs = 1;
    window_->process_pdf(path("long.pdf"));
    ASSERT_TRUE(test::run_loop_until([&] { return window_->progress_text->text().contains("стр."); }, 20000));
    window_->stop_processing();
    EXPECT_FALSE(window_->stop_btn->isEnabled());
    EXPECT_NE(window_->stop_btn->findChild<QLabel*>("text")->text().indexOf("Останавливаю…"), -1);
    ASSERT_TRUE(wait_idle());
    const auto lines = test::lines_of(test::read_file(dir_.path() / "long.csv"));
    EXPECT_LT(lines.size(), 12u * 24u);
    EXPECT_GE(lines.size(), 24u);
    EXPECT_TRUE(window_->result_lines()[0].startsWith("✓ Найдено"));
}

TEST_F(Window, ClosingDuringARunSavesTheCodesFoundSoFar) {
    labels("long.pdf", 9, 12);
    window_->jobs = 1;
    window_->process_pdf(path("long.pdf"));
    ASSERT_TRUE(test::run_loop_until([&] { return window_->progress_text->text().contains("стр."); }, 20000));
    window_->close();
    ASSERT_TRUE(fs::exists(dir_.path() / "long.csv"));
    EXPECT_GE(test::lines_of(test::read_file(dir_.path() / "long.csv")).size(), 24u);
}

TEST_F(Window, ComparisonShowsItsFiguresAndOpensTheReport) {
    test::write_file(dir_.path() / "a.csv", "X\nY\n");
    test::write_file(dir_.path() / "b.csv", "Y\nZ\n");
    desktop_->csv_picks.push_back({path("a.csv"), path("b.csv")});
    window_->compare_csv_files();
    EXPECT_EQ(window_->result_lines(), QStringList{"✓ Анализ завершен: 2 файлов, 1 дублей между файлами"});
    QStringList figures;
    for (int i = 0; i < window_->results->list_count(); ++i)
        if (auto* l = qobject_cast<QLabel*>(window_->results->list_item(i))) figures << l->text();
    ASSERT_GE(figures.size(), 6);
    EXPECT_EQ(figures.mid(0, 5), (QStringList{"Всего кодов: 4", "Уникальных: 3", "Дубли между файлами: 1",
                                              "Процент дублей: 33.3%", "Файл отчета:"}));
    EXPECT_TRUE(figures[5].startsWith("duplicates_report_"));
    auto* open = window_->findChild<QPushButton*>("open_report");
    ASSERT_NE(open, nullptr);
    open->click();
    ASSERT_EQ(desktop_->opened.size(), 1);
    EXPECT_TRUE(desktop_->opened[0].endsWith(figures[5]));
}

TEST_F(Window, DroppedFilesAndTheOpenShortcutStartTheFlows) {
    labels("dropped.pdf", 12, 1);
    window_->open_dropped({QUrl::fromLocalFile(path("dropped.pdf")), QUrl::fromLocalFile(path("notes.txt"))});
    EXPECT_TRUE(window_->running());
    ASSERT_TRUE(wait_idle());
    EXPECT_TRUE(fs::exists(dir_.path() / "dropped.csv"));

    window_->show();
    desktop_->files.push_back(std::nullopt);
    auto* shortcut = window_->findChild<QShortcut*>();
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->key(), QKeySequence(QKeySequence::Open));
    emit shortcut->activated();
    EXPECT_EQ(window_->result_lines(), QStringList{"Файл не выбран."});
}

TEST_F(Window, ProgressLines) {
    window_->update_progress(3, 10, "⚖️ Сбалансированный", 36);
    EXPECT_EQ(window_->progress_text->text(), "3 / 10 стр. · ⚖️ Сбалансированный · кодов 36");
    EXPECT_EQ(window_->progress_bar->value(), 300);
    window_->update_progress(0, 0, "", 0);
    EXPECT_EQ(window_->progress_text->text(), "0 / 0 стр.");
    EXPECT_EQ(window_->progress_bar->value(), 0);
    window_->update_folder_progress(7, 12, 2, 5, 410, "b.pdf");
    EXPECT_EQ(window_->progress_text->text(), "Файл 2 из 5 · 7/12 стр. · всего кодов 410");
    EXPECT_EQ(window_->current_file->text(), "📄 b.pdf");
    EXPECT_EQ(window_->progress_bar->value(), static_cast<int>((1 + 7.0 / 12) / 5 * 1000));
    window_->update_folder_progress(0, 0, 1, 2, 0, "");
    EXPECT_EQ(window_->progress_text->text(), "Файл 1 из 2 · 0/0 стр.");
    EXPECT_TRUE(window_->current_file->isHidden());
}

TEST_F(Window, ShortPagesAreNamedInTheResult) {
    auto full = fixtures::make_document(Layout::A4x24, 3, 14);
    full.pages[1].page.symbols.resize(20);  // page 2 of 3 falls short
    test::write_label_pdf(dir_, "short.pdf", full.pages);
    window_->process_pdf(path("short.pdf"));
    ASSERT_TRUE(wait_idle());
    const auto lines = window_->result_lines();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines[2], "⚠️ На 1 стр. распознано меньше ожидаемого (24 кодов на страницу): 2. Проверьте эти "
                        "страницы — возможно, качество печати ниже обычного.");
}

TEST_F(Window, ProgressRefreshesAreThrottled) {
    EXPECT_TRUE(window_->ui_throttle_ready());
    EXPECT_FALSE(window_->ui_throttle_ready());
    EXPECT_TRUE(window_->ui_throttle_ready(true));
}

}  // namespace
}  // namespace orvalis::ui

namespace orvalis::ui {
namespace {

TEST(PrintChip, ValueFollowsTheStoredSettings) {
    const std::string cyr24 = "Принтер-этикеток-Zebra-1";  // 24 characters, 40 bytes
    const struct {
        devices::PrintConfig config;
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

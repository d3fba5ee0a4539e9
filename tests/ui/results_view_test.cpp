// The results view driven offscreen over a real analyzer and filter: paging,
// search and filters, the result cache, code rows, suggestions, the live feed
// of a folder run and the export.
#include "ui/results_view.hpp"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontInfo>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "analysis/analytics.hpp"
#include "analysis/code_export.hpp"
#include "analysis/marking_code.hpp"
#include "analysis/search.hpp"
#include "common/russian.hpp"
#include "common/time_stamp.hpp"
#include "state/state.hpp"
#include "support/test_support.hpp"
#include "ui/no_desktop.hpp"

namespace orvalis::ui {
namespace {

namespace fs = std::filesystem;
using analysis::CodeAnalyzer;
using analysis::CodeFilter;
using analysis::FilterType;

// The number is padded to at least four digits, so for 0 to 9999 text order and number order
// agree: 7 gives CODE0007. The buffer is an exact fit for the longest int: 4 letters, up to 11
// characters of number and the closing zero make 16.
std::string code_name(int i) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "CODE%04d", i);
    return buf;
}

// Both ends are included: (101, 101) gives one code, and a first above last gives an empty list.
std::vector<std::string> numbered_codes(int first, int last) {
    std::vector<std::string> codes;
    for (int i = first; i <= last; ++i) codes.push_back(code_name(i));
    return codes;
}

// One message the view asked to have shown, kept by the fixture so a test can check its wording
// and its colour.
struct Snack {
    QString text;
    QColor background;
};

// Answers the export's save dialog from a queue and records how it was asked.
class SaveDesktop : public NoDesktop {
public:
    // The arguments of one dialog call. `format` is the index into `formats` that the view
    // preselected.
    struct Ask {
        QString title, proposed;
        QStringList formats;
        int format;
    };
    // Taken from the front, one per dialog. A queued nullopt and an empty queue both mean the user
    // cancelled, so a test that expects a file has to queue its answer before it starts the
    // export.
    std::deque<std::optional<SaveChoice>> answers;
    std::vector<Ask> asked;
    std::optional<SaveChoice> choose_save_format(QWidget*, const QString& title, const QString& proposed,
                                                 const QStringList& formats, int format) override {
        // Recorded before the answer is looked up, so a cancelled dialog leaves its entry too; an
        // empty `asked` proves that the export stopped before the dialog.
        asked.push_back({title, proposed, formats, format});
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

// Builds a view in a real window around one analyzer per test. A test loads codes, acts through
// the controls or the view's own methods, and reads the result back from the widgets by object
// name.
class ResultsViewTest : public ::testing::Test {
public:
    void SetUp() override {
        // The in-memory state comes before the view is built, so the view starts from an empty
        // state and not from what another test or the machine's user left.
        state::use_backend(state::make_memory_backend());
        view = new ResultsView(&window, desktop);
        QObject::connect(view, &ResultsView::snackRequested,
                         [this](const QString& text, const QColor& bg) { snacks.push_back({text, bg}); });
        auto* column = new QVBoxLayout(&window);
        column->addWidget(view->search_panel());
        column->addWidget(view->list_panel());
        window.resize(820, 720);
        // isVisible() is true only when the ancestors are shown as well, so without this the
        // checks for a visible pager or suggestion list would fail.
        window.show();
    }

    // Counts a document's codes and gives the view the run's results anew,
    // as the processing flows do after every batch.
    void load(const std::vector<std::string>& codes, const std::string& source = {}) {
        // Batches add up in the same analyzer. Loading a code a second time makes it a duplicate,
        // which is why tests that grow a list load just the new numbers.
        analyzer->add_batch(codes, source);
        refilter();
    }
    // Passing the same analyzer again still makes the view take it as new results, and the cache
    // test counts on that. Tests follow it with a refresh or with typing before they read the
    // rows.
    void refilter() { view->set_results(analyzer); }

    // The view's controls, by object name.
    template <class T = QWidget>
    T* find(const char* name) const {
        // Searches the whole tree under the window. EXPECT is used because ASSERT cannot be used
        // in a function that returns a value: a missing name is reported and null goes back to the
        // caller.
        T* w = window.findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* field() const { return find<QLineEdit>("search_field"); }
    QWidget* pager() const { return find("pager"); }
    QLabel* page_label() const { return find<QLabel>("page_label"); }
    QLabel* stats() const { return find<QLabel>("stats_text"); }
    QWidget* suggestions() const { return find("suggestions_container"); }
    // Sends a real mouse click, so a disabled button ignores it as it would for a user; calling
    // the view's slot directly would not show that.
    void click(const char* name) { QTest::mouseClick(find<QAbstractButton>(name), Qt::LeftButton); }
    // Replaces the search field's text by typing it.
    void type(const QString& text) {
        // The clearing is a change made by the program, while each key click counts as the user's
        // edit. With an empty text no key is sent at all.
        field()->clear();
        QTest::keyClicks(field(), text);
    }
    // The list's widgets from top to bottom. Layout entries without a widget, such as a stretch or
    // a spacer, are skipped, so an index here is a position among what is seen.
    std::vector<QWidget*> items() const {
        std::vector<QWidget*> out;
        QLayout* column = find<QScrollArea>("codes_list")->widget()->layout();
        for (int i = 0; i < column->count(); ++i)
            if (QWidget* w = column->itemAt(i)->widget()) out.push_back(w);
        return out;
    }
    int list_count() const { return static_cast<int>(items().size()); }

    // Keeps the code rows alone. A notice or the "nothing found" label counts in list_count() but
    // is left out here, so the two numbers can differ.
    std::vector<QString> row_texts() const {
        std::vector<QString> out;
        for (QWidget* item : items())
            if (item->objectName() == "code_row") out.push_back(item->findChild<QLabel*>("code_text")->text());
        return out;
    }
    // For a list expected to hold a single plain label. An empty list or another kind of widget
    // gives a marker text, so the caller's comparison fails with something readable.
    QString only_item_text() const {
        EXPECT_EQ(list_count(), 1);
        auto* label = list_count() ? qobject_cast<QLabel*>(items()[0]) : nullptr;
        return label ? label->text() : QString("<not a label>");
    }
    std::vector<QPushButton*> suggestion_rows() const {
        const auto rows = suggestions()->findChildren<QPushButton*>("suggestion");
        return {rows.begin(), rows.end()};
    }

    // Replaces the state once more, so that nothing this test stored is seen by what runs after
    // it.
    void TearDown() override { state::use_backend(state::make_memory_backend()); }

    // The run's results; the view shares them.
    std::shared_ptr<CodeAnalyzer> analyzer = std::make_shared<CodeAnalyzer>();
    // The view is given this desktop when it is built. Declared before the window, it is destroyed
    // after it, and so outlives the window's children.
    SaveDesktop desktop;
    QWidget window;
    ResultsView* view = nullptr;
    std::vector<Snack> snacks;
};

QString q(const char* utf8) { return QString::fromUtf8(utf8); }

// ---- paging ------------------------------------------------------------------

TEST_F(ResultsViewTest, ResultsPagingWalksThreePagesOf250) {
    // At 100 codes a page, 250 codes make two full pages and a last one of 50.
    load(numbered_codes(1, 250));
    view->update_search_results();

    struct Page {
        const char* label;
        int rows;
        std::string first, last;
        bool prev, next;
    };
    const std::vector<Page> pages = {
        {"1–100 из 250 · стр. 1 из 3", 100, code_name(1), code_name(100), false, true},
        {"101–200 из 250 · стр. 2 из 3", 100, code_name(101), code_name(200), true, true},
        {"201–250 из 250 · стр. 3 из 3", 50, code_name(201), code_name(250), true, false},
    };
    // The ASSERT leaves just this lambda, not the test, but it does so before front() and back()
    // would be called on an empty vector.
    auto check = [&](const Page& p) {
        SCOPED_TRACE(p.label);
        EXPECT_TRUE(pager()->isVisible());
        EXPECT_EQ(page_label()->text(), q(p.label));
        const auto rows = row_texts();
        ASSERT_EQ(static_cast<int>(rows.size()), p.rows);
        EXPECT_EQ(rows.front(), q("✓ ") + QString::fromStdString(p.first));
        EXPECT_EQ(rows.back(), q("✓ ") + QString::fromStdString(p.last));
        EXPECT_EQ(find("btn_page_prev")->isEnabled(), p.prev);
        EXPECT_EQ(find("btn_page_next")->isEnabled(), p.next);
    };
    for (std::size_t i = 0; i < pages.size(); ++i) {
        check(pages[i]);
        if (i + 1 < pages.size()) click("btn_page_next");
    }
    // The disabled next button does nothing, a step past the end stays on the last page.
    click("btn_page_next");
    check(pages[2]);
    view->go_page(+1);
    check(pages[2]);
    click("btn_page_prev");
    check(pages[1]);
    // From the second page the first step back reaches page one, and the other has nowhere to go
    // and must stay there.
    view->go_page(-1);
    view->go_page(-1);
    check(pages[0]);
}

// Sits on the borders of the page count: 100 codes still fit one page, 101 need a second, 200 fill
// two, and 201 open a third.
TEST_F(ResultsViewTest, ResultsPagerOnlyForMoreThanOnePage) {
    struct Case {
        int codes, pages;
        bool pager;
        const char* label;
    };
    const std::vector<Case> cases = {
        {1, 1, false, ""},
        {100, 1, false, ""},
        {101, 2, true, "1–100 из 101 · стр. 1 из 2"},
        {200, 2, true, "1–100 из 200 · стр. 1 из 2"},
        {201, 3, true, "1–100 из 201 · стр. 1 из 3"},
    };
    int loaded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        // Loads the codes not yet in the analyzer, so none becomes a duplicate: after the 101
        // case, the 200 case adds 102 to 200.
        load(numbered_codes(loaded + 1, c.codes));
        loaded = c.codes;
        view->update_search_results();
        EXPECT_EQ(view->page_state().pages, c.pages);
        EXPECT_EQ(view->page_state().total, c.codes);
        EXPECT_EQ(view->page_state().index, 0);
        EXPECT_EQ(pager()->isVisible(), c.pager);
        if (c.pager) {
            EXPECT_EQ(page_label()->text(), q(c.label));
        }
        // The first page is on show, so 201 codes still give 100 rows, while a single code gives
        // one.
        EXPECT_EQ(static_cast<int>(row_texts().size()), std::min(c.codes, MAX_VISIBLE_CODES));
    }
}

TEST_F(ResultsViewTest, ResultsPagingKeepsQueryAndTypingReturnsToFirstPage) {
    load(numbered_codes(1, 250));
    type("CODE");  // all 250 contain it
    // Two steps from page one lead to index 2, whose first row is the 201st match.
    view->go_page(+1);
    view->go_page(+1);
    EXPECT_EQ(view->page_state().index, 2);
    EXPECT_EQ(row_texts().front(), q("✓ CODE0201"));
    EXPECT_EQ(field()->text(), "CODE");

    // "CODE0" still matches all 250 codes because of the zero padding. The total does not change,
    // so the return to the first page comes from the typing itself and not from a shorter list.
    QTest::keyClicks(field(), "0");  // one more character: back to page 1
    EXPECT_EQ(view->page_state().index, 0);
    EXPECT_EQ(page_label()->text(), q("1–100 из 250 · стр. 1 из 3"));
    EXPECT_EQ(row_texts().front(), q("✓ CODE0001"));

    type("CODE01");  // CODE0100…CODE0199: exactly one page
    EXPECT_EQ(view->page_state().total, 100);
    EXPECT_FALSE(pager()->isVisible());
}

// ---- search, filters and the statistics line -----------------------------------

TEST_F(ResultsViewTest, ResultsSearchAndFiltersKeepRunTotalsInStatsLine) {
    // Eight reads of five different codes. AAB222 comes three times and must lead AAA111, read
    // twice, although AAA111 was loaded first. The codes read once keep the order they were loaded
    // in: XYZ999 stays before BBB444.
    load({"AAA111", "AAB222", "AAA333", "XYZ999", "BBB444", "AAB222", "AAA111", "AAB222"});
    view->update_search_results();

    struct Case {
        const char* query;
        const char* button;
        std::vector<const char*> rows;  // empty: the "nothing found" text
    };
    const std::vector<Case> cases = {
        {"", "filter_all", {"⚠️ AAB222 (3x)", "⚠️ AAA111 (2x)", "✓ AAA333", "✓ XYZ999", "✓ BBB444"}},
        {"", "filter_duplicates", {"⚠️ AAB222 (3x)", "⚠️ AAA111 (2x)"}},
        {"", "filter_valid", {"✓ AAA333", "✓ XYZ999", "✓ BBB444"}},
        {"aa", "filter_all", {"⚠️ AAB222 (3x)", "⚠️ AAA111 (2x)", "✓ AAA333"}},
        {"aa", "filter_valid", {"✓ AAA333"}},
        {"  b4 ", "filter_all", {"✓ BBB444"}},  // the query is trimmed
        {"9", "filter_all", {"✓ XYZ999"}},  // one character filters too
        {"zzz", "filter_all", {}},
        {"zzz", "filter_duplicates", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.query) + " / " + c.button);
        // The filter is chosen before the query is typed, so the final list is the result of both
        // together. The query left from the previous case is replaced by the typing.
        click(c.button);
        type(q(c.query));
        // Only the chip of the filter in force is marked: the reason a
        // search under «Дубли» finds nothing is in sight.
        for (const char* chip : {"filter_all", "filter_duplicates", "filter_valid", "filter_errors"})
            EXPECT_EQ(qobject_cast<QPushButton*>(find(chip))->isChecked(), std::string(chip) == c.button) << chip;
        if (c.rows.empty()) {
            EXPECT_EQ(only_item_text(), q("Ничего не найдено"));
        } else {
            std::vector<QString> want;
            for (const char* r : c.rows) want.push_back(q(r));
            EXPECT_EQ(row_texts(), want);
        }
        EXPECT_FALSE(pager()->isVisible());
        // These numbers describe the run, not the rows in sight: three codes read once, two
        // duplicates, five different codes. They must stay the same even when the search finds
        // nothing.
        EXPECT_EQ(stats()->text(), q("✓ 3 | ⚠️ 2 / 5"));
        // Trimming belongs to the search alone: the query is reported as typed, with the spaces of
        // "  b4 " still around it.
        EXPECT_EQ(view->search_query(), std::string(c.query));
    }
}

// Codes that are not marking codes: their own filter, their count in the
// statistics line, and each row saying why under the code and in its tooltip.
TEST_F(ResultsViewTest, ResultsErrorsFilterShowsEachBadCodeWithItsReason) {
    // The literal is split after \x1D because a hex escape takes in as many hex digits as follow,
    // and "93d" would become part of it. The character itself is the ASCII group separator.
    const std::string good = "0104601234567893" "215Ab'Cd%ef(9-_\x1D" "93dGVz";
    // The same characters without the separator, so the missing separator is the one difference
    // between the accepted code and this one.
    const std::string lost_gs = "0104601234567893" "215Ab'Cd%ef(9-_" "93dGVz";
    // The good code is read twice and becomes the duplicate; the other two are errors. That gives
    // 0 valid, 1 duplicate, 2 errors and 3 different codes in the statistics line.
    load({good, "4601234567893", lost_gs, good});
    // The check runs after load() has already given the view its results, so they are handed over
    // again below to let the filter take in the errors it found.
    analyzer->check_new_codes();
    refilter();
    click("filter_errors");
    EXPECT_EQ(view->filter_type(), FilterType::Errors);
    EXPECT_EQ(stats()->text(), q("✓ 0 | ⚠️ 1 | ❌ 2 / 3"));
    ASSERT_EQ(row_texts(), (std::vector<QString>{q("❌ 4601234567893"), QString::fromStdString("❌ " + lost_gs)}));
    for (int i = 0; i < list_count(); ++i) {
        const std::string code = i == 0 ? "4601234567893" : lost_gs;
        SCOPED_TRACE(code);
        auto* reason = items().at(i)->findChild<QLabel*>("code_reason");
        ASSERT_NE(reason, nullptr);
        // Compared with the checker's own answer and not with a fixed text, so rewording a reason
        // does not break this test.
        EXPECT_EQ(reason->text(), QString::fromStdString(analysis::check_marking_code(code).reason));
        EXPECT_EQ(items().at(i)->findChild<QLabel*>("code_text")->toolTip(), reason->text());
    }
    // The others carry no reason.
    click("filter_all");
    // Errors are listed first, so the last row of the full list is the good code.
    EXPECT_EQ(items().back()->findChild<QLabel*>("code_reason"), nullptr);
}

// No results are given to the view at first, so every control has to cope with having nothing to
// show. The filter click must still be remembered.
TEST_F(ResultsViewTest, ResultsNothingBeforeAnyRunAndFilterWaitsForIt) {
    type("AB");
    click("filter_valid");
    click("btn_page_next");
    view->go_page(+1);
    view->update_search_results();
    view->update_search_results(true);
    EXPECT_EQ(list_count(), 0);
    EXPECT_EQ(stats()->text(), "");
    EXPECT_FALSE(pager()->isVisible());
    EXPECT_FALSE(suggestions()->isVisible());
    EXPECT_EQ(view->filter_type(), FilterType::Valid);

    // The chosen filter applies to the first refresh of the run.
    field()->clear();
    // D is read twice and V once. Under the valid filter, chosen before there were any codes, V
    // alone remains.
    load({"D", "D", "V"});
    view->update_search_results();
    EXPECT_EQ(row_texts(), std::vector<QString>{q("✓ V")});
}

// ---- the result cache -----------------------------------------------------------

TEST_F(ResultsViewTest, ResultsCacheReusedUntilItsKeyOrFilterChanges) {
    // Each way of changing the key (or the filter object) makes the view search
    // again; an unchanged key reuses the rows searched before. A count changed in
    // the map behind the filter's back shows which of the two happened.
    struct Case {
        const char* what;
        std::function<void(ResultsViewTest&)> change;
        std::vector<const char*> rows_after;
    };
    // A fresh search reveals itself by "(5x)", the count read from the changed map. The mark stays
    // "✓" because the status comes from the duplicate set built earlier. "K" matches both codes,
    // and so does the valid filter, so those two cases change the key without changing which rows
    // are found. K3 makes the map larger, which is what the key notices.
    const std::vector<Case> cases = {
        {"same key", [](ResultsViewTest&) {}, {"✓ K1", "✓ K2"}},
        {"query", [](ResultsViewTest& t) { t.type("K"); }, {"✓ K1 (5x)", "✓ K2"}},
        {"filter type", [](ResultsViewTest& t) { t.view->set_filter(FilterType::Valid); }, {"✓ K1 (5x)", "✓ K2"}},
        {"code count", [](ResultsViewTest& t) { t.analyzer->all_codes["K3"] = 1; }, {"✓ K1 (5x)", "✓ K2", "✓ K3"}},
        {"filter object", [](ResultsViewTest& t) { t.view->set_results(t.analyzer); },
         {"✓ K1 (5x)", "✓ K2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new analyzer, the full filter and an empty query put each case back to the same start;
        // the refresh that follows fills the cache the case is about.
        analyzer = std::make_shared<CodeAnalyzer>();
        view->set_filter(FilterType::All);
        field()->clear();
        load({"K1", "K2"});
        view->update_search_results();
        ASSERT_EQ(row_texts(), (std::vector<QString>{q("✓ K1"), q("✓ K2")}));

        analyzer->all_codes["K1"] = 5;  // no status change: K1 is not in the filter's duplicate set
        c.change(*this);
        view->update_search_results();
        std::vector<QString> want;
        for (const char* r : c.rows_after) want.push_back(q(r));
        EXPECT_EQ(row_texts(), want);
        // One page holds these rows, so the step changes no index. It redraws from the rows
        // already found, and they must match the last refresh.
        view->go_page(+1);  // paging never searches again
        EXPECT_EQ(row_texts(), want);
    }
}

// ---- code rows --------------------------------------------------------------------

TEST_F(ResultsViewTest, ResultsCodeRowTextColourAndWeight) {
    // The error is recorded before load() so that the filter built there knows of it. ERR7 is
    // therefore listed first, though it is the fourth code read.
    analyzer->errors.push_back({"ERR7", "не код маркировки"});
    load({"DUP3", "ONE", "DUP3", "ERR7", "<b>A&amp;B</b>", "DUP3"});
    view->update_search_results();
    QApplication::processEvents();  // rows added to a shown list appear on the next pass

    struct Case {
        const char* text;
        const char* colour;
        QFont::Weight weight;
    };
    const std::vector<Case> cases = {
        {"❌ ERR7", "#ff3b30", QFont::Medium},
        {"⚠️ DUP3 (3x)", "#ff9500", QFont::Medium},
        {"✓ ONE", "#34c759", QFont::Normal},
        {"✓ <b>A&amp;B</b>", "#34c759", QFont::Normal},  // shown as typed, never as markup
    };
    ASSERT_EQ(list_count(), static_cast<int>(cases.size()));
    for (int i = 0; i < list_count(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.text);
        QWidget* row = items().at(i);
        ASSERT_EQ(row->objectName(), "code_row");
        auto* label = row->findChild<QLabel*>("code_text");
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(label->text(), q(c.text));
        EXPECT_EQ(label->textFormat(), Qt::PlainText);
        EXPECT_TRUE(label->textInteractionFlags() & Qt::TextSelectableByMouse);
        EXPECT_EQ(label->palette().color(QPalette::WindowText).name(), c.colour);
        // The named monospace chain, and a face of it is what draws the row,
        // whatever stand-ins for "Courier" the machine has.
        const QStringList chain = {"Courier New", "Liberation Mono", "DejaVu Sans Mono"};
        // families() gives back the fonts that were asked for, not the one in use. QFontInfo below
        // tells which font the system really chose, so both are checked.
        EXPECT_EQ(label->font().families(), chain);
        EXPECT_EQ(label->font().styleHint(), QFont::Monospace);
        const QFontInfo drawn(label->font());
        EXPECT_TRUE(chain.contains(drawn.family())) << drawn.family().toStdString();
        EXPECT_TRUE(drawn.fixedPitch()) << drawn.family().toStdString();
        EXPECT_EQ(label->font().pixelSize(), 12);
        EXPECT_EQ(label->font().weight(), c.weight);

        // On screen: the row's background above a 1-pixel divider, and text in the status colour.
        const QImage img = row->grab().toImage();
        // The probes below read the rows 1, height - 2 and height - 1, which need at least three
        // pixels of height. At exactly three, the first two are the same row.
        ASSERT_GE(img.height(), 3);
        const int w = img.width();
        // The column next to the right edge is used because the text does not reach it, so the
        // probe meets the background alone.
        EXPECT_EQ(img.pixelColor(w - 2, 1).name(), "#f9f9f9");
        EXPECT_EQ(img.pixelColor(w - 2, img.height() - 1).name(), "#eeeeee");
        EXPECT_EQ(img.pixelColor(w - 2, img.height() - 2).name(), "#f9f9f9");
        const QColor want(c.colour);
        // Counts the pixels close to the status colour, since smoothed glyph edges blend into the
        // background. The difference is summed over the three channels: the background #f9f9f9 is
        // 197 + 50 + 160 = 407 away from the green #34c759, far over the limit of 40, so it is not
        // counted as text.
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < w; ++x) {
                const QColor p = img.pixelColor(x, y);
                if (std::abs(p.red() - want.red()) + std::abs(p.green() - want.green()) + std::abs(p.blue() - want.blue()) < 40)
                    ++inked;
            }
        EXPECT_GT(inked, 10);
    }
    // Rows touch each other: no spacing in the list's column.
    EXPECT_EQ(items().at(1)->geometry().top(), items().at(0)->geometry().bottom() + 1);
}

// ---- suggestions -------------------------------------------------------------------

TEST_F(ResultsViewTest, ResultsSuggestionsFromTwoCharactersUpToEight) {
    std::vector<std::string> codes = numbered_codes(1, 12);
    codes.push_back("CODE0005");  // one duplicate, listed first
    codes.push_back("ZZZ");
    load(codes);
    view->update_search_results();

    struct Case {
        const char* text;
        int rows;
    };
    // "CO" matches twelve codes and is cut to eight. "CODE001" matches 0010, 0011 and 0012. A
    // single letter gives no suggestions even when it has matches, as "C" and "Z" do.
    const std::vector<Case> cases = {{"C", 0}, {"CO", 8}, {"CODE001", 3}, {"Z", 0}, {"ZZ", 1}, {"QQ", 0}, {"", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        type(q(c.text));
        const auto rows = suggestion_rows();
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        EXPECT_EQ(suggestions()->isVisible(), c.rows > 0);
        for (QPushButton* r : rows)
            EXPECT_TRUE(r->text().startsWith(q("✓ ")) || r->text().startsWith(q("⚠️ "))) << r->text().toStdString();
    }
    // The duplicate 0005 goes first, then 0001 to 0004 and 0006 to 0008 fill the other seven
    // places, so the eighth suggestion is CODE0008.
    type("CO");
    const auto rows = suggestion_rows();
    EXPECT_EQ(rows.front()->text(), q("⚠️ CODE0005"));
    EXPECT_EQ(rows.back()->text(), q("✓ CODE0008"));
    type("C");  // one character: no suggestions, but the list is filtered
    // Twelve different codes contain a "C": the second read of CODE0005 adds no row, and ZZZ does
    // not match.
    EXPECT_EQ(row_texts().size(), 12u);
}

// A code's "&" is shown, not taken for the mark of a shortcut key, and
// choosing the suggestion searches for the code as it is.
TEST_F(ResultsViewTest, ResultsSuggestionShowsTheAmpersandOfItsCode) {
    load({"5iE&R-1", "5iE&R-2"});
    view->update_search_results();
    type("5iE&");
    const auto rows = suggestion_rows();
    ASSERT_EQ(rows.size(), 2u);
    // A button takes a single "&" as the mark of a shortcut, so the caption needs it doubled. The
    // search below must get the single one back.
    EXPECT_EQ(rows.front()->text(), q("✓ 5iE&&R-1"));
    rows.front()->click();
    EXPECT_EQ(field()->text(), q("5iE&R-1"));
    EXPECT_EQ(row_texts(), (std::vector<QString>{q("✓ 5iE&R-1")}));
}

TEST_F(ResultsViewTest, ResultsChoosingSuggestionSearchesForBareCode) {
    load(numbered_codes(1, 250));
    load({"CODE0012"});  // a duplicate, so its suggestion carries the warning icon
    view->go_page(+1);
    type("CODE001");
    // The pointers are kept on purpose: comparing them after the click shows that the same buttons
    // are still there, hidden but not rebuilt.
    const auto rows = suggestion_rows();
    ASSERT_FALSE(rows.empty());
    ASSERT_EQ(rows.front()->text(), q("⚠️ CODE0012"));

    // "CODE001" matches the ten codes 0010 to 0019, which fit on one page, so this step stays
    // where it is.
    view->go_page(+1);
    rows.front()->click();
    EXPECT_EQ(field()->text(), "CODE0012");
    EXPECT_FALSE(suggestions()->isVisible());
    // Filling the field is not typing: the suggestion rows were not made anew.
    EXPECT_EQ(suggestion_rows(), rows);
    EXPECT_EQ(view->page_state().index, 0);
    EXPECT_EQ(row_texts(), (std::vector<QString>{q("⚠️ CODE0012 (2x)")}));
    EXPECT_EQ(view->search_query(), "CODE0012");

    struct Case {
        const char* suggestion;
        const char* field;
    };
    // The status icons are taken out wherever they stand, also when repeated or in the middle of
    // the text, together with the space after them and the spaces around the whole. "CODE01✓ 05"
    // becomes CODE0105.
    const std::vector<Case> cases = {
        {"✓ CODE0101", "CODE0101"},
        {"❌ CODE0102", "CODE0102"},
        {"  ⚠️ CODE0103 ", "CODE0103"},
        {"✓ ✓ CODE0104", "CODE0104"},
        {"CODE01✓ 05", "CODE0105"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.suggestion);
        view->apply_search(q(c.suggestion));
        EXPECT_EQ(field()->text(), q(c.field));
        EXPECT_EQ(row_texts(), (std::vector<QString>{q("✓ ") + q(c.field)}));
        EXPECT_FALSE(suggestions()->isVisible());
    }
}

// ---- the live feed of a folder run --------------------------------------------------

TEST_F(ResultsViewTest, ResultsLiveFeedShowsNewestFirstWithoutPager) {
    struct Case {
        int codes;
        int rows;
        bool notice;
    };
    // The notice appears when codes are left out: 100 codes fit exactly and need none, while 150
    // show the last 100 and say so.
    const std::vector<Case> cases = {{30, 30, false}, {100, 100, false}, {150, 100, true}, {250, 100, true}};
    int loaded = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codes);
        load(numbered_codes(loaded + 1, c.codes));
        loaded = c.codes;
        type("CODE000");  // a full refresh with a query, paged when large
        view->set_filter(FilterType::Duplicates);  // neither applies to the live feed
        view->update_search_results(true);

        const auto rows = row_texts();
        ASSERT_EQ(static_cast<int>(rows.size()), c.rows);
        EXPECT_EQ(rows.front(), q("✓ ") + QString::fromStdString(code_name(c.codes)));
        // The oldest code still shown is total - rows + 1: for 250 codes and 100 rows that is
        // CODE0151.
        EXPECT_EQ(rows.back(), q("✓ ") + QString::fromStdString(code_name(c.codes - c.rows + 1)));
        EXPECT_EQ(list_count(), c.rows + (c.notice ? 1 : 0));
        if (c.notice) {
            // The notice comes after the last code row, and since rows count from zero its index
            // equals their number.
            auto* text = items().at(c.rows)->findChild<QLabel*>("notice_text");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->text(), q("Идёт обработка: показаны последние 100 из %1 кодов, новые сверху. Полный список с "
                                      "постраничным просмотром появится по завершении.")
                                        .arg(c.codes));
            EXPECT_TRUE(text->font().italic());
        }
        EXPECT_FALSE(pager()->isVisible());
        // The live feed reports a single page even for 250 codes, while the total still tells how
        // many there are.
        EXPECT_EQ(view->page_state().index, 0);
        EXPECT_EQ(view->page_state().pages, 1);
        EXPECT_EQ(view->page_state().total, c.codes);
        // arg() fills both places marked %1 with the same number: nothing is read twice, so the
        // valid count equals the total.
        EXPECT_EQ(stats()->text(), q("✓ %1 | ⚠️ 0 / %1").arg(c.codes));
        // Takes back the duplicates filter, which would otherwise leave the full refresh after the
        // loop with no rows.
        view->set_filter(FilterType::All);
    }
    // The full refresh at the end of the run shows pages again.
    field()->clear();
    view->update_search_results();
    EXPECT_TRUE(pager()->isVisible());
    EXPECT_EQ(row_texts().front(), q("✓ CODE0001"));
}

// ---- other widgets in the list ------------------------------------------------------

TEST_F(ResultsViewTest, ResultsRefreshPutsCodesBackAfterOtherContent) {
    load({"A1", "A2"});
    view->update_search_results();
    view->clear_list();
    EXPECT_EQ(list_count(), 0);
    // A plain label stands in for content that is not a code row, added straight to the list's
    // column.
    view->add_to_list(new QLabel("comparison figures"));
    view->add_to_list(new QLabel("more"));
    EXPECT_EQ(list_count(), 2);
    // Neither the query nor the filter has changed since the last refresh, yet the code rows must
    // come back and the labels must go.
    view->update_search_results();
    EXPECT_EQ(row_texts(), (std::vector<QString>{q("✓ A1"), q("✓ A2")}));
    EXPECT_EQ(list_count(), 2);
    // The labels inside code rows lie one level deeper, so a direct label child could only be one
    // of the two added above.
    EXPECT_TRUE(find<QScrollArea>("codes_list")->widget()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly).isEmpty());
}

// ---- the run's results ------------------------------------------------------------

TEST_F(ResultsViewTest, ResultsAreSharedAndAStartingRunClearsThem) {
    EXPECT_FALSE(field()->isEnabled());
    load({"S1", "S2", "S1"});
    view->update_search_results();
    EXPECT_TRUE(field()->isEnabled());
    // The run that made them lets go; the view's filter and cache keep them.
    const std::weak_ptr<CodeAnalyzer> watch = analyzer;
    // From here on the fixture's pointer is null, so load() and refilter() can no longer be used
    // in this test. The weak pointer tells whether the view still holds the analyzer.
    analyzer.reset();
    // Lower case finds S2: the search takes no notice of letter case, and it runs on the analyzer
    // that the view alone keeps alive.
    type("s2");
    EXPECT_EQ(row_texts(), std::vector<QString>{q("✓ S2")});
    EXPECT_FALSE(watch.expired());

    view->clear_results();
    // Once cleared, the view must hold no reference in its filter or its cache, or the analyzer
    // would live on.
    EXPECT_TRUE(watch.expired());
    EXPECT_FALSE(view->has_results());
    EXPECT_FALSE(field()->isEnabled());
    EXPECT_EQ(list_count(), 0);
    EXPECT_EQ(stats()->text(), "");
    EXPECT_FALSE(pager()->isVisible());
    // Neither keys sent to the disabled field nor an explicit refresh may bring the old rows back.
    QTest::keyClicks(field(), "1");
    view->update_search_results();
    EXPECT_EQ(list_count(), 0);
}

TEST_F(ResultsViewTest, ResultsSignalTheirFilterAndRefreshes) {
    QSignalSpy filters(view, &ResultsView::filterChanged);
    QSignalSpy refreshes(view, &ResultsView::refreshed);
    load(numbered_codes(1, 150));
    view->show_results(analyzer);
    // The spy was set before load(), so a count of one means that load() and show_results()
    // together refreshed once.
    ASSERT_EQ(refreshes.count(), 1);
    // The signal carries the page index, the number of pages and the number of matches: 150 codes
    // make two pages. With no duplicates, the last refresh below still reports one page, with 0
    // matches.
    EXPECT_EQ(refreshes[0], (QList<QVariant>{0, 2, 150}));
    click("filter_duplicates");
    ASSERT_EQ(filters.count(), 1);
    EXPECT_EQ(filters[0][0].toString(), "duplicates");
    EXPECT_EQ(refreshes.back(), (QList<QVariant>{0, 1, 0}));
}

// ---- export --------------------------------------------------------------------------

class ResultsExportTest : public ResultsViewTest {
protected:
    // A folder run: a.pdf and b.pdf share D1; c.pdf holds an error code; one
    // code holds a comma.
    void folder_run() {
        // Recorded ahead of the batches and the single refilter(), so the filter sees E9 as an
        // error together with all three documents.
        analyzer->errors.push_back({"E9", "не код маркировки"});
        analyzer->add_batch({"D1", "V1", "X,Y"}, "a.pdf");
        analyzer->add_batch({"D1", "V2"}, "b.pdf");
        analyzer->add_batch({"E9"}, "c.pdf");
        refilter();
        view->update_search_results();
    }
    // Exports to `name` in the temporary folder in `format`; returns the
    // captured standard output.
    std::string export_to(const std::string& name, analysis::ExportFormat format) {
        // The enum's value doubles as the index in the dialog's list of formats: comma CSV is 1
        // and the workbook is 2. The answer is queued before the export starts, since the dialog
        // takes it during the call.
        desktop.answers.push_back(SaveChoice{QString::fromStdString((dir.path() / name).string()), static_cast<int>(format)});
        // The capture begins just before the export and ends right after it, so the returned text
        // holds this export's output and nothing else.
        testing::internal::CaptureStdout();
        view->export_filtered_results();
        return testing::internal::GetCapturedStdout();
    }
    test::TempDir dir;
};

TEST_F(ResultsExportTest, TheFilteredListIsWrittenWhole) {
    folder_run();
    const std::string header = "Код,Статус,Прочитан раз,Файлы\r\n";
    struct Case {
        const char* query;
        FilterType type;
        std::string rows;
        int count;
    };
    // The order is that of the list: errors, duplicates, then the rest as loaded. D1 was read in
    // two documents, so its count is 2 and both files are named. "X,Y" is quoted because it
    // contains the separator, and " x," finds it after trimming and without regard to case.
    const std::vector<Case> cases = {
        {"", FilterType::All,
         "E9,Ошибка,1,c.pdf\r\nD1,Дубликат,2,a.pdf; b.pdf\r\nV1,OK,1,a.pdf\r\n\"X,Y\",OK,1,a.pdf\r\nV2,OK,1,b.pdf\r\n", 5},
        {"", FilterType::Duplicates, "D1,Дубликат,2,a.pdf; b.pdf\r\n", 1},
        {"", FilterType::Valid, "V1,OK,1,a.pdf\r\n\"X,Y\",OK,1,a.pdf\r\nV2,OK,1,b.pdf\r\n", 3},
        {"", FilterType::Errors, "E9,Ошибка,1,c.pdf\r\n", 1},
        {"v", FilterType::All, "V1,OK,1,a.pdf\r\nV2,OK,1,b.pdf\r\n", 2},
        {" x,", FilterType::Valid, "\"X,Y\",OK,1,a.pdf\r\n", 1},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        view->set_filter(c.type);
        type(q(c.query));
        view->go_page(+1);  // the export covers every page, whatever is shown
        // Made anew for each case, so the count of one belongs to this export alone.
        QSignalSpy finished(view, &ResultsView::exportFinished);
        // A new name each time, so a file left by an earlier case cannot pass for this one's
        // result.
        const std::string name = "export" + std::to_string(++n) + ".csv";
        const std::string out = export_to(name, analysis::ExportFormat::CsvComma);
        EXPECT_EQ(test::read_file(dir.path() / name), header + c.rows);
        EXPECT_EQ(out, "[EXPORT] Результаты экспортированы: " + (dir.path() / name).string() + "\n");
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][1].toInt(), c.count);
        EXPECT_TRUE(snacks.empty());
    }
}

TEST_F(ResultsExportTest, TheDialogStartsInTheDocumentsFolderThenWhereAndAsTheLastExportWent) {
    folder_run();
    view->set_filter(FilterType::Duplicates);
    export_to("first.xlsx", analysis::ExportFormat::Xlsx);
    ASSERT_EQ(desktop.asked.size(), 1u);
    // A reference into a vector that the next export extends, which may move its elements. It is
    // read before that export and must not be used after it.
    const auto& first = desktop.asked[0];
    EXPECT_EQ(first.title, q("Экспорт кодов"));
    EXPECT_EQ(first.formats, (QStringList{q("CSV для Excel, разделитель «;» (*.csv)"), q("CSV, разделитель «,» (*.csv)"),
                                          q("Книга Excel (*.xlsx)")}));
    EXPECT_EQ(first.format, 0);
    // A machine may have no documents folder, and then the home folder is expected as the starting
    // point.
    QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!QFileInfo(documents).isDir()) documents = QDir::homePath();
    EXPECT_EQ(QFileInfo(first.proposed).absolutePath(), QFileInfo(documents).absoluteFilePath());
    // The name is made of the word for the filter in force and a stamp of eight and six digits.
    // Its extension matches the preselected first format.
    EXPECT_TRUE(std::regex_match(QFileInfo(first.proposed).fileName().toStdString(),
                                 std::regex("коды_дубли_\\d{8}_\\d{6}\\.csv")))
        << first.proposed.toStdString();
    EXPECT_EQ(test::read_file(dir.path() / "first.xlsx").substr(0, 2), "PK");  // a zip: the workbook

    export_to("second", analysis::ExportFormat::CsvSemicolon);  // typed without its extension
    ASSERT_EQ(desktop.asked.size(), 2u);
    // Index 2 is the workbook, the format of the export just made. The proposed name follows it
    // with .xlsx, and the folder is the one last written to.
    EXPECT_EQ(desktop.asked[1].format, 2);
    EXPECT_EQ(QFileInfo(desktop.asked[1].proposed).absolutePath().toStdString(), dir.path().string());
    EXPECT_TRUE(desktop.asked[1].proposed.endsWith(".xlsx"));
    // This format begins with the UTF-8 byte order mark, which the comma format lacks. The file
    // list is quoted here because its own "; " contains the separator.
    EXPECT_EQ(test::read_file(dir.path() / "second.csv"),
              "\xEF\xBB\xBFКод;Статус;Прочитан раз;Файлы\r\nD1;Дубликат;2;\"a.pdf; b.pdf\"\r\n");
}

TEST_F(ResultsExportTest, ACancelledOrFailedExportLeavesNothing) {
    folder_run();
    // The answer queue is empty, so the dialog counts as cancelled: nothing may be printed or
    // shown.
    testing::internal::CaptureStdout();
    view->export_filtered_results();  // the dialog cancelled
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(snacks.empty());

    QSignalSpy finished(view, &ResultsView::exportFinished);
    // The folder "missing" does not exist in the temporary one, so the file cannot be opened for
    // writing.
    const std::string out = export_to("missing/codes.csv", analysis::ExportFormat::CsvComma);
    ASSERT_EQ(snacks.size(), 1u);
    EXPECT_EQ(snacks[0].background.name(), "#ff3b30");
    ASSERT_TRUE(snacks[0].text.startsWith(q("Ошибка: "))) << snacks[0].text.toStdString();
    // The prefix "Ошибка: " is 8 characters long, counted in QString units and not in UTF-8 bytes.
    // What follows it is the bare reason, and the console line must carry the same one.
    EXPECT_EQ(out, "[ERROR] Ошибка при экспорте: " + snacks[0].text.mid(8).toStdString() + "\n");
    EXPECT_EQ(finished.count(), 0);
    // Neither a partly written file nor a newly created folder may remain.
    EXPECT_TRUE(test::list_names(dir.path()).empty());
    // A failed export does not move the next dialog.
    export_to("ok.csv", analysis::ExportFormat::CsvComma);
    // The last entry in `asked` belongs to the export just made, the first dialog opened after the
    // failure.
    EXPECT_NE(QFileInfo(desktop.asked.back().proposed).absolutePath().toStdString(), dir.path().string() + "/missing");
}

TEST_F(ResultsExportTest, ResultsExportStopsWithoutRunOrResults) {
    struct Case {
        const char* what;
        bool run;
        const char* query;
        const char* text;
        const char* background;
    };
    // The order matters: the first case needs a view without results, and folder_run() in the
    // second gives it some for the rest of the test.
    const std::vector<Case> cases = {
        {"before any run", false, "", "Сначала загрузите файл и примените фильтр", "#ff3b30"},
        {"no results", true, "nothing like this", "Нет результатов для экспорта", "#ff9500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        snacks.clear();
        if (c.run) folder_run();
        type(q(c.query));
        testing::internal::CaptureStdout();
        view->export_filtered_results();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        ASSERT_EQ(snacks.size(), 1u);
        EXPECT_EQ(snacks[0].text, q(c.text));
        EXPECT_EQ(snacks[0].background.name(), c.background);
        // Both cases must stop before the dialog, so the user is not asked for a file name when
        // there is nothing to write.
        EXPECT_TRUE(desktop.asked.empty());
    }
}

// Goes through the button itself, which the other export tests bypass by calling the view
// directly.
TEST_F(ResultsExportTest, ResultsExportButtonRunsExport) {
    folder_run();
    click("filter_duplicates");
    QSignalSpy finished(view, &ResultsView::exportFinished);
    // Index 1 selects the comma-separated format.
    desktop.answers.push_back(SaveChoice{QString::fromStdString((dir.path() / "d.csv").string()), 1});
    testing::internal::CaptureStdout();
    click("btn_export");
    // The text is dropped on purpose: the capture just keeps the export's message out of the test
    // log and has to be closed.
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toString().toStdString(), (dir.path() / "d.csv").string());
    // D1 is the one duplicate of the folder run, so a single row was written.
    EXPECT_EQ(finished[0][1].toInt(), 1);
}

}  // namespace
}  // namespace orvalis::ui

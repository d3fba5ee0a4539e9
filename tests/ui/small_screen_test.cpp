// The window and its dialogs on the screen this run was given (1024 × 600 and
// 1366 × 768): within its free area less a title bar, their buttons in
// sight, the pager reachable and at least ten code rows in the list.
#include <gtest/gtest.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QTest>

#include "state/state.hpp"
#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "ui/chrome.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/main_window.hpp"
#include "ui/no_desktop.hpp"
#include "ui/results_view.hpp"
#include "ui/unread_pages_viewer.hpp"

namespace orvalis::ui {
namespace {
namespace fs = std::filesystem;

QRect area() { return QGuiApplication::primaryScreen()->availableGeometry(); }

// `w` is shown and lies wholly within `outer` (both in `outer`'s coordinates).
::testing::AssertionResult in_sight(const QWidget* w, const QWidget* outer) {
    // A widget counts as visible even when it is clipped or scrolled away, so the geometry is
    // checked as well. `outer` must be an ancestor of `w`, as mapTo() requires.
    if (!w->isVisible()) return ::testing::AssertionFailure() << w->objectName().toStdString() << " is hidden";
    const QRect r(w->mapTo(outer, QPoint(0, 0)), w->size());
    // The whole rectangle has to fit. A button 30 high at y 580 in an outer widget 600 high ends
    // below it and is reported as "at 580+30 outside 600".
    if (!outer->rect().contains(r))
        return ::testing::AssertionFailure() << w->objectName().toStdString() << " at " << r.y() << "+" << r.height()
                                             << " outside " << outer->height();
    return ::testing::AssertionSuccess();
}

class SmallScreen : public ::testing::Test {
protected:
    // The backend is replaced before the window is built, because the window takes stored settings
    // such as the folded banner from it when it opens.
    void SetUp() override {
        state::use_backend(state::make_memory_backend());
        open_window();
    }
    // The window goes first, so anything it stores while being destroyed lands in this test's
    // backend and not in the fresh one.
    void TearDown() override {
        window_.reset();
        state::use_backend(state::make_memory_backend());
    }
    // Leaves the backend alone, so a test can destroy the window, call this again and see what was
    // remembered.
    void open_window() {
        window_ = std::make_unique<MainWindow>(desktop_, nullptr);
        window_->set_jobs(2);
        // As the program opens it: as large as it wants, within the screen.
        window_->resize(window_->size().boundedTo(screen_room(window_.get())));
        window_->show();
        QApplication::processEvents();
    }
    template <class T>
    T* find(const char* name) const {
        T* w = window_->findChild<T*>(name);
        // EXPECT rather than ASSERT, since ASSERT needs a function returning void. A missing name
        // is recorded as a failure and null is returned.
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // A dialog fits the screen's free area with its title bar, and `button` is in sight.
    void expect_fits(QDialog* dialog, const char* button) {
        // A failed ASSERT leaves this helper but not the test that called it. The null check has
        // to precede the wait, whose lambda dereferences the dialog.
        ASSERT_NE(dialog, nullptr) << button;
        ASSERT_TRUE(test::run_loop_until([&] { return dialog->isVisible(); }, 2000)) << button;
        QApplication::processEvents();
        // A second pass handles events posted during the first, such as layout requests, so that
        // the sizes below are final.
        QApplication::processEvents();
        // height() leaves out the window frame, so room for the title bar is added by hand.
        EXPECT_LE(dialog->height() + TITLE_BAR_ROOM, area().height()) << button;
        EXPECT_LE(dialog->width(), area().width()) << button;
        auto* b = dialog->findChild<QPushButton*>(button);
        ASSERT_NE(b, nullptr) << button;
        EXPECT_TRUE(in_sight(b, dialog)) << button;
    }
    test::TempDir dir_;
    NoDesktop desktop_;
    // Declared after desktop_ and therefore destroyed before it, so the desktop handed to the
    // window outlives it.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(SmallScreen, TheWindowFitsWithItsHeaderFooterAndPagerInSightAndTenRowsOfCodes) {
    // The minimum is checked apart from the current height because it is what limits how far the
    // window can shrink.
    EXPECT_LE(window_->minimumHeight() + TITLE_BAR_ROOM, area().height());
    EXPECT_LE(window_->minimumWidth(), area().width());
    EXPECT_LE(window_->height() + TITLE_BAR_ROOM, area().height());
    EXPECT_TRUE(in_sight(find<QWidget>("header"), window_.get()));
    EXPECT_TRUE(in_sight(find<QWidget>("footer"), window_.get()));
    for (const char* button : {"btn", "btn_folder", "btn_compare"}) {
        // The buttons may start below the fold of the scroll area. They pass if scrolling can
        // bring them wholly into its viewport, which is why the viewport and not the window is the
        // outer widget.
        find<QScrollArea>("middle")->ensureWidgetVisible(find<QWidget>(button));
        QApplication::processEvents();
        EXPECT_TRUE(in_sight(find<QWidget>(button), find<QScrollArea>("middle")->viewport())) << button;
    }

    // A PDF of more codes than a page of the list: the pager shows.
    const auto doc = fixtures::make_document(fixtures::Layout::A4x24, 5, 3);
    test::write_label_pdf(dir_, "labels.pdf", doc.pages);
    window_->process_pdf(QString::fromStdString((dir_.path() / "labels.pdf").string()));
    // The codes arrive while the event loop runs, so the test waits up to a minute for the run to
    // end and then lets the new rows be laid out.
    ASSERT_TRUE(test::run_loop_until([&] { return !window_->running(); }, 60000));
    QApplication::processEvents();
    auto* middle = find<QScrollArea>("middle");
    auto* pager = find<QWidget>("pager");
    middle->ensureWidgetVisible(pager);
    QApplication::processEvents();
    EXPECT_TRUE(in_sight(pager, middle->viewport()));
    // Checked again with the list filled, since the results must not push the footer out of the
    // window.
    EXPECT_TRUE(in_sight(find<QWidget>("footer"), window_.get()));

    // Whole rows in sight in the list itself.
    auto* list = find<QScrollArea>("codes_list");
    int rows = 0;
    // Mapping each row to the viewport takes the scroll position into account, and rows cut at an
    // edge are not counted: with rows 36 high from the top of a viewport 400 high, eleven end by
    // 396 and the twelfth is left out.
    for (QWidget* row : list->widget()->findChildren<QWidget*>("code_row", Qt::FindDirectChildrenOnly))
        if (list->viewport()->rect().contains(QRect(row->mapTo(list->viewport(), QPoint(0, 0)), row->size()))) ++rows;
    EXPECT_GE(rows, MIN_LIST_ROWS) << "list " << list->viewport()->height() << ", row "
                                   << list->widget()->findChild<QWidget*>("code_row")->height();
}

TEST_F(SmallScreen, TheBannerFoldsToOneLineAndStaysFolded) {
    auto* text = find<QWidget>("banner_text");
    // The size hint tells how much room the banner asks for, whatever height the layout gave it.
    // It is taken before the click for the comparison below.
    const int unfolded = find<QWidget>("banner")->sizeHint().height();
    EXPECT_TRUE(text->isVisible());
    QTest::mouseClick(find<QPushButton>("banner_toggle"), Qt::LeftButton);
    QApplication::processEvents();
    EXPECT_FALSE(text->isVisible());
    EXPECT_LT(find<QWidget>("banner")->sizeHint().height(), unfolded);
    EXPECT_EQ(state::get(BANNER_FOLDED_KEY), true);
    // The first window is destroyed before the second opens. The backend stays, so the folded
    // state can come from nowhere but the stored value.
    window_.reset();
    open_window();
    EXPECT_FALSE(find<QWidget>("banner_text")->isVisible());
    // Unfolding must be stored too, otherwise the next window would open folded again.
    QTest::mouseClick(find<QPushButton>("banner_toggle"), Qt::LeftButton);
    EXPECT_TRUE(find<QWidget>("banner_text")->isVisible());
    EXPECT_EQ(state::get(BANNER_FOLDED_KEY), false);
}

TEST_F(SmallScreen, EveryDialogFitsWithItsCloseButtonInSight) {
    window_->show_settings_dialog();
    expect_fits(window_->findChild<QDialog*>("settings_dialog"), "settings_done");
    // Each dialog is closed before the next opens, so every one is measured by itself.
    window_->findChild<QDialog*>("settings_dialog")->close();
    QTest::mouseClick(find<QPushButton>("tools_button"), Qt::LeftButton);
    expect_fits(window_->findChild<QDialog*>("tools_dialog"), "tools_close");
    window_->findChild<QDialog*>("tools_dialog")->close();
    window_->show_scanner_dialog();
    expect_fits(window_->findChild<QDialog*>("scanner_dialog"), "scanner_close");
    window_->findChild<QDialog*>("scanner_dialog")->close();
    window_->show_print_dialog();
    expect_fits(window_->findChild<QDialog*>("print_dialog"), "print_close");
    window_->findChild<QDialog*>("print_dialog")->close();

    recognition::PageMarks page;
    // The page has a number but no frames or size, because the test measures the viewer's window
    // and not what it draws.
    page.page = 1;
    // The picture of 1200 × 1700 is taller than either screen, so a viewer that grew to its
    // picture would fail the checks. Its pixels are left unset, as just the size matters.
    auto* viewer = new UnreadPagesViewer("labels.pdf", {page}, desktop_, window_.get(),
                                         [](const recognition::PageMarks&) { return QImage(1200, 1700, QImage::Format_RGB32); });
    viewer->show();
    QApplication::processEvents();
    EXPECT_LE(viewer->height() + TITLE_BAR_ROOM, area().height());
    EXPECT_LE(viewer->width(), area().width());
    viewer->close();
}

}  // namespace
}  // namespace orvalis::ui

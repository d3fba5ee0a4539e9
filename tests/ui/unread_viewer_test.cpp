// The viewer of short pages, fed pictures by a renderer of the test's own:
// paging, the count of red frames, zoom, saving through the desktop's save
// dialog, drawing off the interface thread, and closing while a page is drawn.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>
#include <QWheelEvent>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "support/http_server.hpp"
#include "support/test_support.hpp"
#include "ui/desktop.hpp"
#include "ui/unread_pages_viewer.hpp"

namespace orvalis::ui {
namespace {
using recognition::MarkBox;
using recognition::PageMarks;

// Answers the save dialog from a queue and records what it proposed.
class SaveDesktop : public Desktop {
public:
    // Each entry answers one call. An empty optional stands for a cancelled dialog, and so does an
    // empty queue.
    std::deque<std::optional<QString>> saves;
    QStringList proposed;
    std::optional<QString> choose_pdf(QWidget*) override { return std::nullopt; }
    std::optional<QString> choose_folder(QWidget*) override { return std::nullopt; }
    QStringList choose_csv_files(QWidget*) override { return {}; }
    std::optional<QString> choose_save_file(QWidget*, const QString&, const QString& path, const QString&) override {
        // Recorded before the queue is looked at, so a cancelled dialog leaves its proposal too.
        proposed << path;
        if (saves.empty()) return std::nullopt;
        auto v = saves.front();
        saves.pop_front();
        return v;
    }
    bool open_url(const QString&, QString*) override { return false; }
    bool open_path(const QString&, QString*) override { return false; }
};

// A page with `unread` red frames.
PageMarks page(int number, int unread) {
    PageMarks m;
    m.page = number;
    m.width = 595;
    m.height = 842;
    m.read = {{10, 10, 40, 40}};
    for (int i = 0; i < unread; ++i) m.unread.push_back({60.0 + 50 * i, 10, 40, 40});
    return m;
}

// What the renderer saw: the pages asked for and the threads it ran on.
struct Calls {
    // The renderer records on a worker thread while the test reads on its own, so both vectors are
    // touched under this lock.
    std::mutex m;
    std::vector<int> pages;
    std::vector<std::thread::id> threads;
    void record(int page) {
        std::lock_guard lock(m);
        pages.push_back(page);
        threads.push_back(std::this_thread::get_id());
    }
    // Returns a copy made under the lock, which the caller can compare while drawing goes on.
    std::vector<int> seen() {
        std::lock_guard lock(m);
        return pages;
    }
};

// A gate the renderer waits at until the test opens it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    // Atomic because the tests poll them without taking the mutex.
    std::atomic<int> waiting{0}, passed{0};
    // `waiting` goes up before the thread blocks, which tells the test that a drawing has begun.
    // The gate does not close again: once it is open, later drawings pass straight through.
    // `passed` goes up before the renderer returns its picture, so it does not yet mean that the
    // viewer has it.
    void wait() {
        ++waiting;
        std::unique_lock lock(m);
        cv.wait(lock, [&] { return open; });
        ++passed;
    }
    void release() {
        {
            // Setting the flag under the mutex keeps the wake-up from being lost between a
            // waiter's check of `open` and its going to sleep.
            std::lock_guard lock(m);
            open = true;
        }
        cv.notify_all();
    }
};

// The picture of a page: its number shows in its colour and size, so a test
// can tell which page is on screen and what was saved.
QImage picture_of(const PageMarks& m) {
    QImage img(static_cast<int>(m.width), static_cast<int>(m.height), QImage::Format_RGB32);
    // Page 7 gives the colour (70, 100, 200). The red part must stay within 255, so page numbers
    // up to 25 work.
    img.fill(QColor(10 * m.page, 100, 200));
    return img;
}

class Viewer : public ::testing::Test {
protected:
    void TearDown() override {
        // The viewer has no parent, so the fixture deletes it. If it already deleted itself on
        // closing, the QPointer is null and the delete does nothing.
        delete viewer_.data();
        QApplication::processEvents();
    }
    // Opens a viewer of `pages` over the fixture's folder's "labels.pdf".
    UnreadPagesViewer* open(std::vector<PageMarks> pages, UnreadPagesViewer::Renderer renderer) {
        // The PDF named here is not created: the pictures come from the renderer alone, and the
        // path serves for the proposed file name. Tests can therefore expect the folder to be
        // empty before a save.
        viewer_ = new UnreadPagesViewer(QString::fromStdString((dir_.path() / "labels.pdf").string()), std::move(pages),
                                        desktop_, nullptr, std::move(renderer));
        viewer_->show();
        return viewer_;
    }
    UnreadPagesViewer::Renderer recording() {
        // The shared pointer is captured, not the fixture, so a drawing on another thread keeps
        // the record alive by itself.
        return [calls = calls_](const PageMarks& m) {
            calls->record(m.page);
            return picture_of(m);
        };
    }
    bool wait_shown() {
        // Waits for the end of the work, not for success: a page that failed to draw also ends the
        // busy state. Checking viewer_ first makes a viewer that has gone a timeout instead of a
        // null dereference.
        return test::run_loop_until([&] { return viewer_ && !viewer_->busy(); }, 10000);
    }
    template <class T>
    T* find(const char* name) const {
        T* w = viewer_->findChild<T*>(name);
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString text(const char* label) const { return find<QLabel>(label)->text(); }
    bool enabled(const char* button) const { return find<QPushButton>(button)->isEnabled(); }
    void click(const char* button) { QTest::mouseClick(find<QPushButton>(button), Qt::LeftButton); }
    // m11 is the horizontal factor of the view's transform, which equals the zoom as long as the
    // view is not rotated.
    double scale() const { return find<QGraphicsView>("unread_view")->transform().m11(); }
    // The colour of the picture on screen, read from the scene.
    QColor shown_colour() const {
        auto items = find<QGraphicsView>("unread_view")->scene()->items();
        // Any number of items but one gives an invalid colour, which matches no expected page. A
        // picture left behind from an earlier page is caught this way.
        if (items.size() != 1) return {};
        auto* pix = dynamic_cast<QGraphicsPixmapItem*>(items.front());
        return pix ? pix->pixmap().toImage().pixelColor(5, 5) : QColor();
    }

    test::TempDir dir_;
    SaveDesktop desktop_;
    std::shared_ptr<Calls> calls_ = std::make_shared<Calls>();
    // Becomes null by itself when the viewer is deleted.
    QPointer<UnreadPagesViewer> viewer_;
};

TEST_F(Viewer, PagesAreShownOneAtATimeWithTheirNumberAndCount) {
    open({page(2, 1), page(5, 0), page(9, 3)}, recording());
    ASSERT_TRUE(wait_shown());
    struct Step {
        const char* press;  // nullptr: as opened
        QString label, count;
        bool prev, next;
        int colour_page;
    };
    // The label gives the page's number in the document and then its place among the pages passed
    // in, so page 9 is the third of 3.
    const Step steps[] = {
        {nullptr, "Стр. 2 · 1 из 3", "Не прочитано: 1", false, true, 2},
        {"unread_next", "Стр. 5 · 2 из 3", "Не прочитано: 0", true, true, 5},
        {"unread_next", "Стр. 9 · 3 из 3", "Не прочитано: 3", true, false, 9},
        {"unread_next", "Стр. 9 · 3 из 3", "Не прочитано: 3", true, false, 9},  // disabled at the end
        {"unread_prev", "Стр. 5 · 2 из 3", "Не прочитано: 0", true, true, 5},
    };
    for (const auto& s : steps) {
        if (s.press) click(s.press);
        ASSERT_TRUE(wait_shown());
        EXPECT_EQ(text("unread_page_label"), s.label);
        EXPECT_EQ(text("unread_count"), s.count);
        EXPECT_EQ(enabled("unread_prev"), s.prev) << s.label.toStdString();
        EXPECT_EQ(enabled("unread_next"), s.next) << s.label.toStdString();
        // Only the page on screen is held.
        EXPECT_EQ(shown_colour(), QColor(10 * s.colour_page, 100, 200)) << s.label.toStdString();
    }
    // The press at the end drew nothing, and going back to page 5 drew it a second time, since
    // pages already seen are not kept.
    EXPECT_EQ(calls_->seen(), (std::vector<int>{2, 5, 9, 5}));
}

TEST_F(Viewer, PagesAreDrawnOffTheInterfaceThreadWhileTheViewerShowsItIsBusy) {
    auto gate = std::make_shared<Gate>();
    open({page(3, 2), page(4, 1)}, [calls = calls_, gate](const PageMarks& m) {
        calls->record(m.page);
        gate->wait();
        return picture_of(m);
    });
    // Reaching the gate proves the drawing has started. The loop can go on running while the
    // renderer is blocked, which it could not do if the drawing were on this thread.
    ASSERT_TRUE(test::run_loop_until([&] { return gate->waiting == 1; }, 10000));
    QApplication::processEvents();
    EXPECT_TRUE(viewer_->busy());
    EXPECT_TRUE(find<QWidget>("unread_busy")->isVisible());
    EXPECT_EQ(text("unread_status"), "Готовлю страницу…");
    EXPECT_FALSE(enabled("unread_save"));
    EXPECT_FALSE(enabled("unread_zoom_in"));
    EXPECT_EQ(text("unread_page_label"), "Стр. 3 · 1 из 2");  // the page is named at once

    // The spy is set up before the gate opens, so the signal cannot come too early to be counted.
    QSignalSpy shown(viewer_.data(), &UnreadPagesViewer::pageShown);
    gate->release();
    ASSERT_TRUE(wait_shown());
    EXPECT_EQ(shown.count(), 1);
    EXPECT_FALSE(find<QWidget>("unread_busy")->isVisible());
    EXPECT_TRUE(enabled("unread_save"));
    EXPECT_EQ(text("unread_status"), "");
    // `threads` is read directly here, not through a copying method, so the lock is taken by hand.
    std::lock_guard lock(calls_->m);
    ASSERT_EQ(calls_->threads.size(), 1u);
    EXPECT_NE(calls_->threads[0], std::this_thread::get_id());
}

// Pages passed over while one is drawn are never drawn.
TEST_F(Viewer, PagingWhileBusyDrawsOnlyThePageLandedOn) {
    auto gate = std::make_shared<Gate>();
    open({page(1, 1), page(2, 1), page(3, 1)}, [calls = calls_, gate](const PageMarks& m) {
        calls->record(m.page);
        gate->wait();
        return picture_of(m);
    });
    ASSERT_TRUE(test::run_loop_until([&] { return gate->waiting == 1; }, 10000));
    // Both presses come while page 1 is held at the gate. The label moves on at once although no
    // new picture can arrive yet.
    click("unread_next");
    click("unread_next");
    EXPECT_EQ(text("unread_page_label"), "Стр. 3 · 3 из 3");
    gate->release();
    // Being idle is not enough on its own: `passed` at 2 shows that a second drawing took place,
    // and the end of the busy state that its picture was taken in.
    ASSERT_TRUE(test::run_loop_until([&] { return gate->passed == 2 && !viewer_->busy(); }, 10000));
    // Page 2 was passed over, so the renderer was not asked for it.
    EXPECT_EQ(calls_->seen(), (std::vector<int>{1, 3}));
    EXPECT_EQ(shown_colour(), QColor(30, 100, 200));
}

TEST_F(Viewer, ZoomButtonsAndControlWheelChangeTheScaleAndFitShowsTheWholePage) {
    open({page(1, 1)}, recording());
    ASSERT_TRUE(wait_shown());
    auto* view = find<QGraphicsView>("unread_view");
    // The fitted scale follows the view's size: wait until the scroll bars
    // and resizes of the first drawing have settled.
    const auto settled = [&] {
        double last = -1;
        // Needs five equal readings in a row, 10 ms apart. A scale that is steady from the start
        // takes six rounds, because the first is compared with -1, and one that keeps changing is
        // given up after 200 rounds, about two seconds.
        for (int same = 0, round = 0; same < 5 && round < 200; ++round) {
            QTest::qWait(10);
            same = scale() == last ? same + 1 : 0;
            last = scale();
        }
        return last;
    };
    const double fit = settled();
    ASSERT_GT(fit, 0.0);
    // Fitted: the whole page lies inside the view.
    EXPECT_TRUE(view->viewport()->rect().contains(view->mapFromScene(view->sceneRect()).boundingRect().adjusted(1, 1, -1, -1)));

    click("unread_zoom_in");
    EXPECT_NEAR(scale(), fit * 1.25, 1e-9);
    click("unread_zoom_out");
    click("unread_zoom_out");
    // One step in and two out: fit × 1.25 / 1.25 / 1.25, which is 0.8 of the fitted scale.
    EXPECT_NEAR(scale(), fit / 1.25, 1e-9);
    click("unread_fit");
    // Fitting depends on the viewport's size, which changes when scroll bars go, so the scale is
    // allowed to settle again.
    EXPECT_NEAR(settled(), fit, 1e-9);

    const QPointF at = view->viewport()->rect().center();
    const auto wheel = [&](int delta, Qt::KeyboardModifiers mods) {
        // The event goes to the viewport because that is where a scroll area receives its mouse
        // input. A delta of 120 is one notch of a common wheel, so one notch equals one press of a
        // button.
        QWheelEvent e(at, view->viewport()->mapToGlobal(at), {}, {0, delta}, Qt::NoButton, mods, Qt::NoScrollPhase,
                      false);
        QApplication::sendEvent(view->viewport(), &e);
    };
    wheel(120, Qt::ControlModifier);
    EXPECT_NEAR(scale(), fit * 1.25, 1e-9);
    wheel(-120, Qt::ControlModifier);
    wheel(-120, Qt::ControlModifier);
    EXPECT_NEAR(scale(), fit / 1.25, 1e-9);
    wheel(120, Qt::NoModifier);  // a plain wheel scrolls, it does not zoom
    EXPECT_NEAR(scale(), fit / 1.25, 1e-9);

    // Zoom stays within its bounds however often it is pressed.
    for (int i = 0; i < 60; ++i) click("unread_zoom_in");
    EXPECT_NEAR(scale(), 8.0, 1e-9);
}

TEST_F(Viewer, SaveWritesThePictureShownWhereTheDialogSays) {
    open({page(7, 2)}, recording());
    ASSERT_TRUE(wait_shown());
    const QString target = QString::fromStdString((dir_.path() / "picked").string());  // no suffix given
    // The first press of the save button takes the empty answer and the second takes the path.
    desktop_.saves = {std::nullopt, target};
    QSignalSpy saved(viewer_.data(), &UnreadPagesViewer::imageSaved);

    click("unread_save");  // cancelled: nothing written
    ASSERT_EQ(desktop_.proposed.size(), 1);
    // The proposal is the PDF's name without its suffix, then "_p" and the page number, in the
    // PDF's own folder.
    EXPECT_EQ(desktop_.proposed[0], QString::fromStdString((dir_.path() / "labels_p7.png").string()));
    EXPECT_EQ(saved.count(), 0);
    EXPECT_TRUE(test::list_names(dir_.path()).empty());

    click("unread_save");
    ASSERT_EQ(saved.count(), 1);
    EXPECT_EQ(saved[0][0].toString(), target + ".png");
    EXPECT_EQ(test::list_names(dir_.path()), std::vector<std::string>{"picked.png"});
    // The format is given, so this loads if the content is PNG, not merely if the name ends that
    // way.
    QImage back(target + ".png", "PNG");
    ASSERT_FALSE(back.isNull());
    // The file has the size of the rendered picture and not that of the zoomed view.
    EXPECT_EQ(back.size(), QSize(595, 842));
    EXPECT_EQ(back.pixelColor(100, 100), QColor(70, 100, 200));
    EXPECT_EQ(text("unread_status"), "Сохранено: picked.png");
}

TEST_F(Viewer, AFailedSaveOrPageIsToldInTheViewer) {
    open({page(1, 1), page(2, 1)}, [](const PageMarks& m) -> QImage {
        // Thrown on the thread that draws. The viewer has to catch it there and bring its text to
        // the status line.
        if (m.page == 2) throw std::runtime_error("страница 2 не открылась");
        return picture_of(m);
    });
    ASSERT_TRUE(wait_shown());
    // The folder does not exist, so the write itself fails after the dialog has been answered.
    desktop_.saves = {QString::fromStdString((dir_.path() / "no-such-folder" / "p.png").string())};
    click("unread_save");
    // Just the beginning is compared, since the reason that follows may differ between systems.
    EXPECT_TRUE(text("unread_status").startsWith("Не удалось сохранить изображение: ")) << text("unread_status").toStdString();
    EXPECT_TRUE(test::list_names(dir_.path()).empty());

    QSignalSpy failed(viewer_.data(), &UnreadPagesViewer::pageFailed);
    click("unread_next");
    ASSERT_TRUE(wait_shown());
    ASSERT_EQ(failed.count(), 1);
    EXPECT_EQ(text("unread_status"), "Не удалось показать страницу: страница 2 не открылась");
    // There is no picture of the failed page to save, and the one of page 1 must not be offered in
    // its place.
    EXPECT_FALSE(enabled("unread_save"));
    EXPECT_TRUE(enabled("unread_prev"));  // the user can go back
    // A failure does not stick: drawing page 1 again restores saving.
    click("unread_prev");
    ASSERT_TRUE(wait_shown());
    EXPECT_TRUE(enabled("unread_save"));
}

TEST_F(Viewer, ClosingWhileAPageIsDrawnIsSafe) {
    auto gate = std::make_shared<Gate>();
    open({page(1, 1)}, [calls = calls_, gate](const PageMarks& m) {
        calls->record(m.page);
        gate->wait();
        return picture_of(m);
    });
    EXPECT_TRUE(viewer_->testAttribute(Qt::WA_DeleteOnClose));
    EXPECT_FALSE(viewer_->isModal());
    ASSERT_TRUE(test::run_loop_until([&] { return gate->waiting == 1; }, 10000));
    viewer_->close();
    // Closing merely schedules the deletion, and processEvents() does not carry out such requests
    // here, so they are sent explicitly.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The renderer is still held at the gate, so the viewer's destruction must not wait for it. If
    // it did, the test would hang, because the gate opens after this line.
    EXPECT_TRUE(viewer_.isNull());
    // The drawing ends after the viewer has gone; its answer is dropped.
    gate->release();
    ASSERT_TRUE(test::run_loop_until([&] { return gate->passed == 1; }, 10000));
    // `passed` says that the renderer has left the gate, not that its task has ended. Waiting for
    // the pool and then processing events gives a late answer its chance to arrive with the viewer
    // gone.
    QThreadPool::globalInstance()->waitForDone(10000);
    QApplication::processEvents();
    EXPECT_EQ(calls_->seen(), std::vector<int>{1});
}

}  // namespace
}  // namespace orvalis::ui

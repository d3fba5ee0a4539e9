/*
 * Shows the pages that hold unread codes one at a time, each drawn on a worker thread, with
 * zooming, panning and saving as PNG. show_page picks the page, start_render sends it to the
 * worker, and on_rendered puts the picture into the scene or reports the failure. Three flags hold
 * the state: rendering_ while a worker is busy, has_image_ while a picture can be zoomed or saved,
 * and fit_ while the page follows the size of the view. index_ is the page wanted, which may
 * differ from the one being drawn. Widgets and flags are touched on the GUI thread only; the
 * worker gets the renderer and the marks and hands back a plain result.
 */
#include "ui/unread_pages_viewer.hpp"

#include <QEvent>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QGraphicsPixmapItem>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QSaveFile>
#include <QShortcut>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>

#include "ecosystem/ecosystem.hpp"
#include "pictures/marked_page.hpp"
#include "ui/desktop.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/icon_button.hpp"
#include "ui/spinner.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

namespace {

// Zooming out divides by the same step, so one step in and one step out return to the same scale,
// unless a limit came between.
constexpr double ZOOM_STEP = 1.25;
constexpr double MIN_SCALE = 0.05;
constexpr double MAX_SCALE = 8.0;

// What a worker hands back: the picture, or why there is none.
struct Rendered {
    QImage image;
    QString error;
};

// Runs on a pool thread, so exceptions are turned into text here; one that escaped would surface
// later, when the GUI thread asks the future for its result.
Rendered render_on_worker(const UnreadPagesViewer::Renderer& renderer, const recognition::PageMarks& marks) {
    try {
        Rendered r{renderer(marks), {}};
        // A renderer may return a null image without throwing; giving it an error text makes
        // on_rendered treat it as a failure and not add an empty picture.
        if (r.image.isNull()) r.error = "пустое изображение";
        return r;
    } catch (const std::exception& e) {
        return {{}, QString::fromUtf8(e.what())};
    } catch (...) {
        return {{}, "неизвестная ошибка"};
    }
}

QPushButton* tool_button(const QString& ligature, const QString& tooltip, const char* name, QWidget* parent) {
    return round_icon_button(ligature, tooltip, name, 34, 22, eco::BRAND_PRIMARY, 24, parent);
}

}  // namespace

UnreadPagesViewer::UnreadPagesViewer(const QString& pdf_path, std::vector<recognition::PageMarks> pages,
                                     Desktop& desktop, QWidget* parent, Renderer renderer)
    : QDialog(parent), pdf_path_(pdf_path), pages_(std::move(pages)), desktop_(desktop), renderer_(std::move(renderer)) {
    // Callers may supply their own renderer; an empty one is replaced by the real page drawing.
    // The lambda captures a copy of the path and not the viewer, so it can go on running after the
    // viewer is closed.
    if (!renderer_) {
        renderer_ = [pdf = pdf_path_.toStdString()](const recognition::PageMarks& marks) {
            return recognition::render_marked_page(pdf, marks);
        };
    }
    // Has to come before show_page, which writes to the labels, the buttons and the scene created
    // here.
    build();
    if (!pages_.empty()) show_page(0);
}

UnreadPagesViewer::~UnreadPagesViewer() = default;

// Creates the widgets, arranges them and connects buttons and shortcuts to the same slots. The
// dialog is modeless and deletes itself on closing, so whoever opens it must not keep a plain
// pointer to it.
void UnreadPagesViewer::build() {
    setObjectName("unread_viewer");
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    setWindowTitle("Нераспознанные коды — " + QFileInfo(pdf_path_).fileName());
    resize(QSize(820, 900).boundedTo(screen_room(parentWidget())));

    prev_ = tool_button("chevron_left", "Предыдущая страница", "unread_prev", this);
    next_ = tool_button("chevron_right", "Следующая страница", "unread_next", this);
    page_label_ = styled_label({}, QString("font-size: 13px; font-weight: 600; color: %1;").arg(css(eco::TEXT_PRIMARY)),
                               this, "unread_page_label");
    count_label_ = styled_label({}, QString("font-size: 13px; font-weight: 600; color: %1;").arg(shade::FAILURE), this,
                                "unread_count");
    zoom_out_ = tool_button("zoom_out", "Уменьшить (Ctrl + колесо мыши)", "unread_zoom_out", this);
    zoom_in_ = tool_button("zoom_in", "Увеличить (Ctrl + колесо мыши)", "unread_zoom_in", this);
    fit_btn_ = tool_button("fit_screen", "Вся страница", "unread_fit", this);
    save_ = filled_button("Сохранить изображение", "save_alt", color(eco::BRAND_PRIMARY),
                          color(eco::BRAND_PRIMARY_TEXT), 8, eco::BTN_SMALL_HEIGHT, this);
    save_->setObjectName("unread_save");
    spinner_ = new Spinner(this);
    spinner_->setObjectName("unread_busy");
    spinner_->hide();
    status_ = styled_label({}, {}, this, "unread_status");
    status_->setWordWrap(true);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);

    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setObjectName("unread_view");
    view_->setDragMode(QGraphicsView::ScrollHandDrag);
    // Scaling keeps the point under the cursor in place, so Ctrl with the wheel zooms into the
    // spot the user points at.
    view_->setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
    view_->setRenderHint(QPainter::SmoothPixmapTransform);
    view_->setBackgroundBrush(color(eco::SURFACE_BG));
    // Wheel events arrive at the viewport and not at the view itself, so the filter has to sit
    // there; it also sees the resizes a fitted page must follow.
    view_->viewport()->installEventFilter(this);

    auto* top = new QHBoxLayout;
    top->setSpacing(6);
    top->addWidget(prev_);
    top->addWidget(page_label_);
    top->addWidget(next_);
    top->addSpacing(16);
    top->addWidget(count_label_);
    top->addStretch();
    top->addWidget(zoom_out_);
    top->addWidget(zoom_in_);
    top->addWidget(fit_btn_);
    top->addSpacing(8);
    top->addWidget(save_);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(spinner_);
    bottom->addWidget(status_, 1);
    bottom->addWidget(styled_label("Зелёная рамка — код прочитан, красная — не прочитан.",
                                   QString("font-size: 12px; color: %1;").arg(shade::SECONDARY), this, "unread_legend"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(12, 10, 12, 10);
    column->addLayout(top);
    column->addWidget(view_, 1);
    column->addLayout(bottom);

    connect(prev_, &QPushButton::clicked, this, &UnreadPagesViewer::previous_page);
    connect(next_, &QPushButton::clicked, this, &UnreadPagesViewer::next_page);
    connect(zoom_in_, &QPushButton::clicked, this, &UnreadPagesViewer::zoom_in);
    connect(zoom_out_, &QPushButton::clicked, this, &UnreadPagesViewer::zoom_out);
    connect(fit_btn_, &QPushButton::clicked, this, &UnreadPagesViewer::fit_to_view);
    connect(save_, &QPushButton::clicked, this, &UnreadPagesViewer::save_image);
    // Each shortcut is a child of the viewer and goes away with it. Shortcuts stay active when a
    // button is disabled, so the slots themselves have to cope with the first or last page and
    // with a missing image.
    const auto key = [this](const QKeySequence& seq, void (UnreadPagesViewer::*slot)()) {
        connect(new QShortcut(seq, this), &QShortcut::activated, this, slot);
    };
    key(Qt::Key_Left, &UnreadPagesViewer::previous_page);
    key(Qt::Key_PageUp, &UnreadPagesViewer::previous_page);
    key(Qt::Key_Right, &UnreadPagesViewer::next_page);
    key(Qt::Key_PageDown, &UnreadPagesViewer::next_page);
    key(QKeySequence::ZoomIn, &UnreadPagesViewer::zoom_in);
    key(QKeySequence::ZoomOut, &UnreadPagesViewer::zoom_out);
    key(Qt::CTRL | Qt::Key_0, &UnreadPagesViewer::fit_to_view);
    key(QKeySequence::Save, &UnreadPagesViewer::save_image);
    update_controls();
}

// ---- pages ---------------------------------------------------------------------------------------

void UnreadPagesViewer::show_page(int index) {
    if (pages_.empty()) return;
    // Going past either end lands on the current page, so pressing "previous" on the first page
    // asks for index -1 and gets 0, which the next check ignores if that page is shown or being
    // drawn.
    index = std::clamp(index, 0, page_count() - 1);
    // A page whose drawing failed has no image and no worker, so asking for it again gets past
    // this check and tries once more.
    if (index == index_ && (has_image_ || rendering_)) return;
    index_ = index;
    // Only the page on screen is kept: the previous one goes before the next is drawn.
    if (item_) {
        // removeItem gives the item back to the caller, hence the explicit delete. The pointer is
        // cleared because fitting, saving and the event filter test it.
        scene_->removeItem(item_);
        delete item_;
        item_ = nullptr;
    }
    has_image_ = false;
    set_status({}, shade::SECONDARY);
    update_controls();
    // One drawing at a time; a page asked for meanwhile is drawn when it ends.
    if (!rendering_) start_render();
}

void UnreadPagesViewer::previous_page() { show_page(index_ - 1); }
void UnreadPagesViewer::next_page() { show_page(index_ + 1); }

void UnreadPagesViewer::start_render() {
    rendering_ = true;
    // The index is fixed here and travels with the answer; index_ may move on while the worker is
    // busy, and on_rendered compares the two.
    const int index = index_;
    spinner_->show();
    set_status("Готовлю страницу…", shade::SECONDARY);
    update_controls();
    // The watcher belongs to the viewer: closing it drops the answer, while the
    // worker, holding copies of the renderer and the marks, finishes on its own.
    auto* watcher = new QFutureWatcher<Rendered>(this);
    // Connected before setFuture, so that a drawing that finishes very quickly cannot end
    // unnoticed.
    connect(watcher, &QFutureWatcher<Rendered>::finished, this, [this, watcher, index] {
        const Rendered r = watcher->result();
        watcher->deleteLater();
        on_rendered(index, r.image, r.error);
    });
    watcher->setFuture(QtConcurrent::run(render_on_worker, renderer_, pages_[static_cast<std::size_t>(index)]));
}

// Takes the worker's answer on the GUI thread. rendering_ is cleared first, whatever the outcome,
// since otherwise show_page would wait forever for a drawing that is over.
void UnreadPagesViewer::on_rendered(int index, const QImage& image, const QString& error) {
    rendering_ = false;
    spinner_->hide();
    // The stale answer is dropped, even if it was an error, and the page now wanted is drawn. If
    // the user steps from the first page to the third while the first is drawn, the second is
    // never drawn. Coming back to the page in progress before it ends makes the indexes match
    // again, and its answer is used.
    if (index != index_) {  // the user moved on while it was drawn
        start_render();
        return;
    }
    if (!error.isEmpty()) {
        set_status("Не удалось показать страницу: " + error, shade::FAILURE);
        update_controls();
        emit pageFailed(index, error);
        return;
    }
    // The worker returns a QImage because a QPixmap belongs to the GUI thread; the conversion is
    // made here.
    item_ = scene_->addPixmap(QPixmap::fromImage(image));
    item_->setTransformationMode(Qt::SmoothTransformation);
    // Set for each page, because a scene left to itself only grows its area and would keep the
    // scroll range of a larger page shown earlier.
    scene_->setSceneRect(item_->boundingRect());
    has_image_ = true;
    set_status({}, shade::SECONDARY);
    // After a manual zoom fit_ is false, and the next page keeps the scale the user chose.
    if (fit_) {
        fit_to_view();
    }
    update_controls();
    emit pageShown(index);
}

void UnreadPagesViewer::update_controls() {
    // With no pages this takes default marks instead of indexing an empty list. The conditional
    // yields a temporary, which the reference keeps alive until the end of the method.
    const auto& page = pages_.empty() ? recognition::PageMarks{} : pages_[static_cast<std::size_t>(index_)];
    // Shows two different numbers: the page number stored in the marks, then the position within
    // this list counted from one, as in "Стр. 17 · 2 из 5".
    page_label_->setText(QString("Стр. %1 · %2 из %3").arg(page.page).arg(index_ + 1).arg(page_count()));
    count_label_->setText(QString("Не прочитано: %1").arg(page.unread.size()));
    count_label_->setToolTip("Мест, где найден символ, но код не прочитан (красные рамки)");
    prev_->setEnabled(index_ > 0);
    next_->setEnabled(index_ + 1 < page_count());
    for (QPushButton* b : {zoom_in_, zoom_out_, fit_btn_, save_}) b->setEnabled(has_image_);
}

void UnreadPagesViewer::set_status(const QString& text, const char* colour) {
    status_->setStyleSheet(QString("font-size: 12px; color: %1;").arg(colour));
    status_->setText(text);
}

// ---- zoom and pan --------------------------------------------------------------------------------

void UnreadPagesViewer::zoom_in() { zoom_by(ZOOM_STEP); }
void UnreadPagesViewer::zoom_out() { zoom_by(1.0 / ZOOM_STEP); }

void UnreadPagesViewer::zoom_by(double factor) {
    if (!has_image_) return;
    // The horizontal factor stands for the whole scale, which holds because scaling is equal in
    // both directions and the view is never rotated here.
    const double now = view_->transform().m11();
    // The limit applies to the resulting scale and not to the step: at 7.0 a step in would give
    // 8.75, is held at 8.0, and the view is scaled by 8/7.
    const double wanted = std::clamp(now * factor, MIN_SCALE, MAX_SCALE);
    if (wanted == now) return;
    // A manual zoom ends the fitting, otherwise the next resize would undo it. At a limit the
    // method has already returned and the fit stays on.
    fit_ = false;
    view_->scale(wanted / now, wanted / now);
}

void UnreadPagesViewer::fit_to_view() {
    // Set even when there is no picture yet, so that on_rendered fits the page as soon as it
    // arrives.
    fit_ = true;
    if (!item_) return;
    view_->fitInView(item_, Qt::KeepAspectRatio);
}

// Turns Ctrl with the wheel into zooming and refits a fitted page when the viewport changes size.
// The refit is queued, since fitting can switch the scroll bars and so resize the viewport again
// in the middle of this event. By the time it runs the user may have zoomed, so fit_ is tested a
// second time.
bool UnreadPagesViewer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == view_->viewport() && event->type() == QEvent::Wheel) {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (wheel->modifiers() & Qt::ControlModifier) {
            const int delta = wheel->angleDelta().y();
            if (delta > 0) zoom_in();
            if (delta < 0) zoom_out();
            // The event is consumed, even with no vertical movement, so the view does not scroll
            // while Ctrl is held. A wheel without Ctrl falls through and scrolls as usual.
            return true;
        }
    }
    // The view's visible part changes size with the dialog and as the scroll
    // bars come and go; a fitted page follows it.
    if (watched == view_->viewport() && event->type() == QEvent::Resize && fit_ && item_)
        QMetaObject::invokeMethod(this, [this] { if (fit_) fit_to_view(); }, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

// ---- saving --------------------------------------------------------------------------------------

void UnreadPagesViewer::save_image() {
    if (!has_image_ || !item_) return;
    const auto& page = pages_[static_cast<std::size_t>(index_)];
    const QFileInfo pdf(pdf_path_);
    // Only the last suffix is cut off: for "act.v2.pdf" and page 3 the proposal is "act.v2_p3.png"
    // in the folder of the PDF.
    const QString proposed = pdf.absolutePath() + "/" + pdf.completeBaseName() + QString("_p%1.png").arg(page.page);
    const auto chosen = desktop_.choose_save_file(this, "Сохранить изображение страницы", proposed, "PNG (*.png)");
    // A cancelled choice ends quietly and leaves the status line as it was.
    if (!chosen) return;
    QString path = *chosen;
    if (QFileInfo(path).suffix().isEmpty()) path += ".png";
    // Written under a temporary name and put in place whole.
    QSaveFile file(path);
    // Taken from the pixmap and not from the view, so the file has the full drawn page whatever
    // the zoom.
    const QImage image = item_->pixmap().toImage();
    // The steps run in order and stop at the first failure. Without a successful commit nothing
    // replaces the target, so a file already there keeps its content.
    if (!file.open(QIODevice::WriteOnly) || !image.save(&file, "PNG") || !file.commit()) {
        const QString why = file.errorString().isEmpty() ? QString("ошибка записи") : file.errorString();
        set_status("Не удалось сохранить изображение: " + why, shade::FAILURE);
        return;
    }
    set_status("Сохранено: " + QFileInfo(path).fileName(), shade::SUCCESS);
    emit imageSaved(path);
}

}  // namespace orvalis::ui

// The pages of one PDF that gave fewer codes than expected, one at a time:
// each drawn with a green frame around every symbol read and a red numbered
// frame around every place that gave no code. Previous/next, zoom (buttons
// and Ctrl + wheel), pan by dragging, the count of red frames, and saving the
// picture shown. Pages are drawn on a worker thread while a busy sign shows;
// only the page on screen is kept in memory. Non-modal over the window and
// deleted when closed, also while a page is still being drawn.
#pragma once

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <vector>

#include "recognition/page_marks.hpp"

class QGraphicsPixmapItem;
class QGraphicsScene;
class QGraphicsView;
class QLabel;
class QPushButton;

namespace orvalis::ui {

class Desktop;

class UnreadPagesViewer : public QDialog {
    Q_OBJECT
public:
    // Draws one marked page; called on a worker thread, may throw.
    using Renderer = std::function<QImage(const recognition::PageMarks&)>;

    // `pages` must not be empty. `desktop` (the save dialog) must outlive the
    // viewer. Without a renderer the pages are drawn from `pdf_path`.
    UnreadPagesViewer(const QString& pdf_path, std::vector<recognition::PageMarks> pages, Desktop& desktop,
                      QWidget* parent = nullptr, Renderer renderer = {});
    ~UnreadPagesViewer() override;

    int page_index() const { return index_; }
    int page_count() const { return static_cast<int>(pages_.size()); }
    // A page is being drawn.
    bool busy() const { return rendering_; }

public slots:
    void show_page(int index);
    void previous_page();
    void next_page();
    void zoom_in();
    void zoom_out();
    // The whole page in the view, also as the view is resized.
    void fit_to_view();
    // Asks where to save the page shown and writes it as PNG.
    void save_image();

signals:
    // The page `index` is on screen.
    void pageShown(int index);
    // Drawing the page `index` failed; `message` is shown in the viewer.
    void pageFailed(int index, const QString& message);
    // The picture was written to `path`.
    void imageSaved(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void start_render();
    void on_rendered(int index, const QImage& image, const QString& error);
    void zoom_by(double factor);
    void update_controls();
    void set_status(const QString& text, const char* colour);

    QString pdf_path_;
    std::vector<recognition::PageMarks> pages_;
    Desktop& desktop_;
    Renderer renderer_;
    int index_ = 0;
    bool rendering_ = false;
    bool fit_ = true;
    bool has_image_ = false;

    QGraphicsScene* scene_;
    QGraphicsView* view_;
    QGraphicsPixmapItem* item_ = nullptr;
    QPushButton* prev_;
    QPushButton* next_;
    QLabel* page_label_;
    QLabel* count_label_;
    QPushButton* zoom_in_;
    QPushButton* zoom_out_;
    QPushButton* fit_btn_;
    QPushButton* save_;
    QWidget* spinner_;
    QLabel* status_;
};

}  // namespace orvalis::ui

// The progress of a run under the window's buttons: the file being read, the
// stop button with the busy sign and the progress line, and the bar.
#pragma once

#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;

namespace orvalis::ui {

class IconButton;

class ProgressPanel : public QWidget {
    Q_OBJECT
public:
    explicit ProgressPanel(QWidget* parent = nullptr);

    QString text() const;

public slots:
    // An extraction begins: the bar at zero, the busy sign and «Остановить».
    // A PDF run names its file and says it is starting.
    void start_pdf(const QString& file_name);
    void start_folder();
    // A comparison: only the busy sign and its line.
    void start_busy(const QString& line);
    // The line of a PDF run and of a folder run; each returns the line as shown.
    QString show_pages(int done, int total, const QString& mode, int codes_count);
    QString show_folder_pages(int done, int total, int file_idx, int file_count, long long codes_count,
                              const QString& name);
    // «Останавливаю…» on the disabled stop button (a click does the same and
    // emits stopRequested).
    void show_stopping();
    // Closing waits for the run to stop and save its codes.
    void show_saving();
    // Everything hidden, the stop button ready for the next run.
    void finish();
    // The busy sign and the line go (a comparison's end).
    void finish_busy();
    void clear_text();

signals:
    void stopRequested();

private:
    QProgressBar* bar_;
    QWidget* spinner_;
    QLabel* text_;
    QLabel* current_file_;
    IconButton* stop_;
};

}  // namespace orvalis::ui

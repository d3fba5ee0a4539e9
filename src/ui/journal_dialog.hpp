// «Журнал»: the program's diagnostic lines as the window kept them (the last
// DiagnosticsLog::MAX_LINES), following new ones as they come, with copy and
// save.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

namespace orvalis::ui {

class Desktop;
class DiagnosticsLog;

class JournalDialog : public QDialog {
    Q_OBJECT
public:
    // `log` and `desktop` (the save dialog) must outlive the dialog.
    JournalDialog(const DiagnosticsLog& log, Desktop& desktop, QWidget* parent = nullptr);

    QString text() const;

private:
    void copy_all();
    void save();

    Desktop& desktop_;
    QPlainTextEdit* text_;
    QLabel* status_;
};

}  // namespace orvalis::ui

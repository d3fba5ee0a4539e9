// «Печать этикеток»: the labels of many codes at once (the codes of the
// results view's filter and search). The printer, the template and the
// number of copies, a preview of the first label, «Печать» with a progress
// bar and «Стоп», and a summary of what failed and why. The batch is printed
// on a thread the dialog owns (devices::print_batch); closing the dialog
// stops it after the label in hand and waits for it.
#pragma once

#include <QDialog>
#include <QString>
#include <atomic>
#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

#include "devices/batch_print.hpp"
#include "ui/device_tasks.hpp"

class QComboBox;
class QLabel;
class QProgressBar;
class QSpinBox;

namespace orvalis::ui {

class IconButton;

class BatchPrintDialog : public QDialog {
    Q_OBJECT
public:
    // `printer` is offered first when it is listed (the duplicate-print
    // mode's printer), else the system's default one.
    BatchPrintDialog(std::vector<std::string> codes, const std::filesystem::path& templates_dir,
                     const std::string& printer, QWidget* parent = nullptr);
    // Stops a batch still printing and waits for it.
    ~BatchPrintDialog() override;

    bool printing() const { return printing_; }
    // The status line's text.
    QString status_text() const;

public slots:
    void start_printing();
    void stop_printing();

signals:
    // The batch has ended (printed, failed in part, or stopped), with its summary.
    void finished(const orvalis::devices::BatchPrintSummary& summary);

private:
    void show_preview();
    void show_progress(std::size_t done, std::size_t total);
    void show_summary(const devices::BatchPrintSummary& summary);
    void set_status(const QString& text, const char* palette_colour);

    std::vector<std::string> codes_;
    std::atomic<bool> stop_{false};
    bool printing_ = false;
    QComboBox* printer_box_;
    QComboBox* template_box_;
    QSpinBox* copies_;
    QLabel* picture_;
    QProgressBar* progress_;
    QLabel* status_;
    QLabel* failures_;
    IconButton* print_;
    IconButton* stop_button_;
    // Last, so that it goes first: its thread ends before anything else of the dialog.
    DeviceTasks tasks_;
};

}  // namespace orvalis::ui

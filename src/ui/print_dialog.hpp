// The duplicate-print dialog: the mode's switch, whether only marking codes
// are printed and whether a code scanned again is printed again, the printer
// and the label template, a preview of the label (a
// PNG in the temporary folder opened with its program, and the same picture
// inside the dialog), a test print, and
// "Сохранить", which stores the settings and hands them to the window through
// configSaved. Built afresh from the stored settings at every opening; the
// preview and the test print run on threads the dialog owns (closing it
// waits for them).
#pragma once

#include <QColor>
#include <QDialog>
#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

#include "settings/print_config.hpp"
#include "ui/device_tasks.hpp"

class QComboBox;
class QLabel;
class QPushButton;

namespace orvalis::ui {

class Desktop;
class IconButton;
class ToggleSwitch;

// The sample code of the test print and the preview (a GTIN and a serial
// number, without a group separator).
inline constexpr const char* TEST_CODE = "0104603726000023215zZ8jLM";
// The status while «Сохранить» draws the chosen template once.
inline constexpr const char* CHECKING_TEMPLATE = "Проверка шаблона…";
// The preview file's name; it lies in the folder of TEMP (the system's
// temporary folder when TEMP is not set).
inline constexpr const char* PREVIEW_FILE_NAME = "orvalis_label_preview.png";
QString preview_file_path();

class PrintDialog : public QDialog {
    Q_OBJECT
public:
    // `templates_dir`: the user's own label templates, listed (and named in
    // the dialog's hint) before those that come with the program.
    PrintDialog(Desktop& desktop, const std::filesystem::path& templates_dir, QWidget* parent = nullptr);
    // Waits for a preview or a test print still running.
    ~PrintDialog() override;

    // The status line's text (empty while it is hidden).
    QString status_text() const;
    // The dialog's current choices, as "Сохранить" would store them.
    settings::PrintConfig current_choice() const;

signals:
    // After every successful save, with what was stored.
    void configSaved(const orvalis::settings::PrintConfig& config);
    void statusShown(const QString& text, const QColor& colour);
    // The preview was written to `path` and is shown in the dialog.
    void previewShown(const QString& path);

public slots:
    void refresh_printers();
    void do_test_print();
    void do_preview();
    void do_save();
    void close_dialog();

private slots:
    void on_printer_change(int index);

private:
    void build_reduced();
    void build_full(const settings::PrintConfig& stored);
    void set_status(const QString& text, const QColor& colour);
    std::string template_value() const;

    Desktop& desktop_;
    std::filesystem::path templates_dir_;
    std::string printer_value_;
    bool printing_ = false;
    bool previewing_ = false;
    bool saving_ = false;

    ToggleSwitch* enabled_ = nullptr;
    ToggleSwitch* only_marking_codes_ = nullptr;
    ToggleSwitch* allow_repeats_ = nullptr;
    QComboBox* printer_box_ = nullptr;
    QComboBox* template_box_ = nullptr;
    QPushButton* refresh_ = nullptr;
    IconButton* preview_ = nullptr;
    IconButton* test_print_ = nullptr;
    IconButton* save_ = nullptr;
    QLabel* status_ = nullptr;
    QLabel* picture_ = nullptr;

    // Last, so that it goes first: its threads end before anything else of the dialog.
    DeviceTasks tasks_;
};

}  // namespace orvalis::ui

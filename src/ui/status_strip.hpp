// The status strip's three chips and what they open: the scanner (its
// connection; a click opens the scanner dialog), the duplicate print (its
// settings; a click opens the print dialog) and the codes recognised so far
// (from the usage record).
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include "settings/keyboard_scanner_config.hpp"
#include "settings/print_config.hpp"

class QWidget;

namespace orvalis::ui {

class Desktop;
class PrintDialog;
class ScanStation;
class ScannerDialog;
class StatusChip;

class StatusStrip : public QObject {
    Q_OBJECT
public:
    // The chips and the dialogs belong to `window`; `desktop` and `station`
    // must outlive the strip. The saved print settings take effect at once, and
    // a scanner connected when the program last ran is connected again.
    StatusStrip(Desktop& desktop, ScanStation& station, QWidget& window);

    // The strip holding the chips, for the window's layout.
    QWidget* widget() const { return strip_; }
    // The folder of the user's own label templates, which the print dialog
    // lists before those beside the program (by default user_templates_dir()).
    void set_templates_dir(const QString& folder) { templates_dir_ = folder; }
    const QString& templates_dir() const { return templates_dir_; }

public slots:
    // An open dialog is raised instead of opening another.
    void show_scanner_dialog();
    void show_print_dialog();
    void on_print_config_saved(const orvalis::settings::PrintConfig& config);
    void refresh_counter_chip();

signals:
    // «Журнал» at the strip's end was clicked.
    void journalRequested();
    // The scanner dialog stored new settings of keyboard-mode scanners.
    void keyboardConfigChanged(const orvalis::settings::KeyboardScannerConfig& config);

private:
    Desktop& desktop_;
    ScanStation& station_;
    QWidget& window_;
    StatusChip* scanner_chip_;
    StatusChip* print_chip_;
    StatusChip* codes_chip_;
    QWidget* strip_;
    QString templates_dir_;
    QPointer<ScannerDialog> scanner_dialog_;
    QPointer<PrintDialog> print_dialog_;
};

}  // namespace orvalis::ui

// «Сканирование»: the packing table's panel. Every scan of the session with
// its check against the batch (time, code, status), a large indicator of the
// last scan with a sound for it (can be muted), «отсканировано N из M», the
// batch (the codes of the last run, or a codes CSV loaded here), the scan
// list exported as CSV or cleared; and the print history of the
// duplicate-print mode (time, code, printer, outcome and reason) with
// «Повторить» on every row. The panel folds to its title line (at first,
// until a scan unfolds it); the user's fold and the muted sound are kept. The scans and the labels come from the window's
// ScanStation, on this panel's thread.
#pragma once

#include <QString>
#include <QWidget>
#include <string>
#include <vector>

#include "devices/scan_check.hpp"
#include "devices/scanned_code.hpp"

class QLabel;
class QPushButton;
class QTableWidget;
class QTabWidget;

namespace orvalis::ui {

class Desktop;
class ScanStation;

// The state store's key of the muted sound (true: muted) and of the fold.
inline constexpr const char* SCAN_SOUND_MUTED_KEY = "ScanSoundMuted";
inline constexpr const char* SCAN_PANEL_FOLDED_KEY = "ScanPanelFolded";

class ScanPanel : public QWidget {
    Q_OBJECT
public:
    ScanPanel(ScanStation& station, Desktop& desktop, QWidget* parent = nullptr);

    bool folded() const { return folded_; }
    bool muted() const { return muted_; }

public slots:
    // The batch scans are checked against: a run's codes, named after its file.
    void set_batch(const std::vector<std::string>& codes, const QString& source);
    // «Загрузить партию…»: a codes CSV the user chooses.
    void load_batch();
    // «Экспорт CSV»: the scan list to a file the user chooses.
    void export_scans();
    // «Очистить»: the scan list goes, the batch stays.
    void clear_scans();
    // Shown only; the buttons also store the choice.
    void set_folded(bool folded);
    void set_muted(bool muted);

signals:
    // A notice for the window (a batch loaded, an export written or failed).
    void snackRequested(const QString& text, const QColor& background);

private slots:
    void show_scan(const orvalis::devices::ScanEntry& entry);
    void show_label(const orvalis::devices::ScannedCode& scanned);

private:
    void update_counter();

    ScanStation& station_;
    Desktop& desktop_;
    bool folded_ = false;
    bool muted_ = false;
    QWidget* body_;
    QLabel* counter_;
    QLabel* batch_;
    QLabel* indicator_;
    QPushButton* fold_;
    QPushButton* sound_;
    QTabWidget* tabs_;
    QTableWidget* scans_;
    QTableWidget* prints_;
};

}  // namespace orvalis::ui

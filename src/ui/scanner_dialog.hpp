// The scanner dialog: the serial port and baud rate, "Тест", "Подключить",
// "Отключить" and a status line. It reads the stored settings and the
// window's current listener afresh at every opening; the listener itself
// belongs to the window's ScanStation, so closing the dialog never touches it.
// The port test runs on a thread the dialog owns (closing the dialog waits
// for it) and the connection on the station's control thread; their answers
// come back to the dialog on its own thread.
#pragma once

#include <QColor>
#include <QDialog>
#include <QString>
#include <functional>
#include <string>

#include "devices/result_pair.hpp"
#include "devices/scanner.hpp"
#include "settings/keyboard_scanner_config.hpp"
#include "ui/device_tasks.hpp"

class QComboBox;
class QLineEdit;
class QSpinBox;
class QLabel;
class QPushButton;

namespace orvalis::ui {

class IconButton;
class ScanStation;
class ToggleSwitch;

class ScannerDialog : public QDialog {
    Q_OBJECT
public:
    // How "Тест" checks a port, off the window's thread: (ok, message shown).
    using PortTest = std::function<devices::ResultPair(const std::string& port, int baudrate)>;

    explicit ScannerDialog(ScanStation& station, QWidget* parent = nullptr);
    // Waits for a port test still running.
    ~ScannerDialog() override;

    // Replaces the port test (by default a listener of its own, never
    // started, opens the port for 1.5 s). A test that throws shows
    // "Ошибка: {reason}".
    void set_port_test(PortTest test);

    // The port and baud rate that "Тест" and "Подключить" use.
    QString selected_port() const { return QString::fromStdString(selected_port_); }
    int selected_baudrate() const { return selected_baudrate_; }
    // The status line's text (empty while it is hidden).
    QString status_text() const;

signals:
    // The status line was set (each handler's outcome, in order).
    void statusShown(const QString& text, const QColor& colour);
    // The keyboard scanner's settings were changed and stored.
    void keyboardConfigChanged(const orvalis::settings::KeyboardScannerConfig& config);

public slots:
    void refresh_ports();
    void test_port();
    void do_connect();
    void do_disconnect();
    void close_dialog();

private slots:
    void on_port_text(const QString& text);
    void follow_listener(orvalis::devices::scanner::ScannerStatus status, const QString& port, const QString& reason);
    void on_baudrate_change(int index);

private:
    void build_reduced();
    void build_full();
    void build_keyboard();
    int fill_ports();
    void update_buttons(bool listening);
    void set_status(const QString& text, const QColor& colour);

    ScanStation& station_;
    std::string selected_port_;
    int selected_baudrate_;
    bool testing_ = false;

    QComboBox* port_box_ = nullptr;
    QComboBox* baud_box_ = nullptr;
    QPushButton* refresh_ = nullptr;
    IconButton* test_ = nullptr;
    IconButton* connect_ = nullptr;
    IconButton* disconnect_ = nullptr;
    QLabel* status_ = nullptr;
    ToggleSwitch* keyboard_enabled_ = nullptr;
    QSpinBox* key_gap_ = nullptr;
    QLineEdit* gs_substitute_ = nullptr;

    PortTest port_test_;
    // Last, so that it goes first: its threads end before anything else of the dialog.
    DeviceTasks tasks_;
};

}  // namespace orvalis::ui

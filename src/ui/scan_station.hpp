// The window's side of the barcode scanner: the current listener, the
// duplicate-print settings, and what happens to every scanned code (log,
// count, telemetry, the label printed in the duplicate-print mode, the snack
// bar). Scanned codes never reach the analyzer or the results list.
//
// Threads: the listener calls on_code_scanned and on_scanner_status_change on
// its reading thread; the code is taken in and counted right there
// (devices::take_scanned_code), and its label goes to the station's print
// queue, printed in the order scanned on the queue's own thread, so that a
// printer never holds up reading. Everything the user sees is handed to this
// object's thread as queued signals. Starting, replacing and stopping
// listeners runs on one control thread of the station, in the order asked,
// so that waiting for an old port to close never blocks the window.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "devices/scan_check.hpp"
#include "devices/scanned_code.hpp"
#include "devices/scanner.hpp"
#include "settings/print_config.hpp"

namespace orvalis::devices {
class PrintQueue;
}  // namespace orvalis::devices

namespace orvalis::net {
class TelemetryClient;
}

namespace orvalis::ui {

// The scanner chip's value for a listener status and the current listener's
// port (empty when none): "{port} ✓", "подключение к {port}…", "ошибка ({port})",
// "не подключён", and their wordings without a port.
std::pair<QString, QColor> format_scanner_value(devices::scanner::ScannerStatus status, const std::string& port);

// The snack bar after a print: "✅ " or "❌ ", the code's first 20 characters,
// "… → " and the printer; a failure's reason, when given, follows as
// " — {reason}".
QString print_notice_text(bool ok, const std::string& code, const std::string& printer,
                          const std::string& reason = "");

class ScanStation : public QObject {
    Q_OBJECT
public:
    using Listener = devices::scanner::ScannerListener;
    using ScannerStatus = devices::scanner::ScannerStatus;

    // `telemetry` may be null (nothing is reported); it must outlive the station.
    explicit ScanStation(net::TelemetryClient* telemetry, QObject* parent = nullptr);
    // Waits for the control thread's work, then stops the current listener
    // and waits for its thread; a label being printed is cut short and those
    // still queued are dropped, each with its log line.
    ~ScanStation() override;

    // The current listener (scanner_state), read and replaced as a whole.
    std::shared_ptr<Listener> listener() const;
    void set_listener(std::shared_ptr<Listener> listener);

    // The duplicate-print settings (print_mode_state), read and replaced as a whole.
    settings::PrintConfig print_config() const;
    void set_print_config(const settings::PrintConfig& config);

    // The two callbacks every listener of the window gets; any thread. A
    // keyboard-mode scanner's codes come to on_code_scanned too.
    void on_scanner_status_change(ScannerStatus status);
    void on_code_scanned(const std::string& code);

    // The scan check (scan_check.hpp): the batch scans are checked against,
    // the session's scans, «отсканировано N из M». Any thread.
    void set_batch(const std::vector<std::string>& codes, const std::string& source);
    void clear_scans();
    std::vector<devices::ScanEntry> scans() const;
    struct BatchCount {
        bool has_batch = false;
        std::string source;
        std::size_t scanned = 0, size = 0;
    };
    BatchCount batch_count() const;

    // «Повторить»: prints the code's label again with the mode's printer and
    // template (`printer` when the mode has none), whether or not it was
    // printed before; its outcome comes as labelDone like any other.
    void reprint(const std::string& code, const std::string& printer);

    // "Подключить": stops the current listener and waits for its port to
    // close, makes a new listener for `port` current and only then starts it.
    // Runs on the control thread; `done` then runs on this object's thread,
    // unless `context` has gone by then.
    void connect_scanner(const std::string& port, int baudrate, QObject* context = nullptr,
                         std::function<void()> done = {});
    // "Отключить": stops the current listener and leaves none current, then
    // reports Stopped to the chip in every case; `done` as above.
    void disconnect_scanner(QObject* context = nullptr, std::function<void()> done = {});
    // Waits until the control thread has nothing left to do; false after `ms`.
    bool wait_control_idle(int ms) const;

signals:
    // The current listener's status, its port and (on an error) the system's
    // reason; Stopped with an empty port once no listener is current.
    void listenerChanged(orvalis::devices::scanner::ScannerStatus status, const QString& port, const QString& reason);
    // Every scan with its check, in the order scanned.
    void scanChecked(const orvalis::devices::ScanEntry& entry);
    // A label printed, failed, refused or dropped (not for codes that asked
    // for none), in the order they are done with.
    void labelDone(const orvalis::devices::ScannedCode& scanned);
    // The scanner chip's new value (queued: arrives in the order of the changes).
    void scannerStatusChanged(const QString& text, const QColor& colour);
    // The snack bar after a print, or after a code the mode refused to print.
    void printNotice(const QString& text, const QColor& background);
    // A code has been handled completely (its label printed, failed, refused
    // or dropped, or none asked for).
    void codeHandled(const QString& code);

private:
    // The notice and the end of a code whose label is done with (any thread).
    void label_done(const devices::ScannedCode& scanned);
    // Hands `done` to this object's thread, unless its context has gone.
    std::function<void()> on_own_thread(QObject* context, std::function<void()> done);
    void post(std::function<void()> task);

    net::TelemetryClient* telemetry_;
    std::unique_ptr<devices::ScanHooks> hooks_;
    std::unique_ptr<devices::PrintQueue> printing_;
    mutable std::mutex mutex_;  // listener_ and print_config_
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<const settings::PrintConfig> print_config_;
    mutable std::mutex scans_mutex_;  // check_ and printed_
    devices::ScanCheck check_;
    // Codes whose label was printed or is on its way in this session (by
    // scan_key: a scanner that drops the separators scans the same code), with
    // the time: a second scan is refused unless repeats are allowed.
    std::unordered_map<std::string, std::string> printed_;
    // One thread that starts and stops listeners, in the order asked.
    mutable QThreadPool control_;
};

}  // namespace orvalis::ui

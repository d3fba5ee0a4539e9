// The serial barcode scanner: its stored settings, the serial ports of the
// machine, and ScannerListener, which reads one port on a thread of its own,
// cuts the bytes into codes and reconnects by itself when the port is lost.
//
// The scanner protocol is plain text lines ended by CR, LF or CR LF; nothing
// is ever written to the port.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "devices/result_pair.hpp"

namespace orvalis::devices::scanner {

inline constexpr int BAUDRATES[] = {9600, 19200, 38400, 57600, 115200};
inline constexpr int DEFAULT_BAUDRATE = 9600;
inline constexpr double RECONNECT_INTERVAL_SEC = 5.0;
inline constexpr double READ_TIMEOUT_SEC = 0.5;

// A listener's state. Its name (status_name) is the word the command-line
// tool prints after the port.
enum class ScannerStatus {
    Stopped,     // "stopped": new, or after stop()
    Connecting,  // "connecting": opening the port, or waiting to reopen it
    Connected,   // "connected": the port is open and read
    Error,       // "error": the port could not be opened
};
std::string_view status_name(ScannerStatus status);

// The stored scanner settings (state key "ScannerConfig").
struct ScannerConfig {
    std::string port;  // as the system names it (COM3, ttyUSB0); empty: none chosen
    int baudrate = DEFAULT_BAUDRATE;
    bool auto_connect = false;
};

// Reads "ScannerConfig". A stored object gives its members (a missing member
// keeps its default); a member of the wrong kind logs
// "[SCANNER] Не удалось прочитать конфиг: {error}" and gives the defaults; any
// other stored value gives the defaults silently.
ScannerConfig load_config();
// Stores {"port", "baudrate", "auto_connect"} in that order.
void save_config(const ScannerConfig& config);

struct PortInfo {
    std::string port;         // device name
    std::string description;  // the system's description, or the name again
    std::string hwid;         // "USB VID:PID=xxxx:xxxx SER=…", or empty when unknown
};

// The serial ports in the order the system enumerates them.
std::vector<PortInfo> list_available_ports();

// Whether serial-port access could be set up (fixed for the whole run), and
// the reason when it could not (empty otherwise).
bool is_serial_available();
std::string get_serial_error();

// Reads one port on its own thread, named "Scanner-" + port, and hands every
// code to `on_scan` as soon as its terminator has arrived.
//
// Statuses: Stopped (new, after stop()), Connecting, Connected, Error. A
// status equal to the current one is not reported again;
// `on_status_change` gets every change. Both callbacks may arrive on any
// thread (the reading thread, and the threads calling start()/stop()); they
// are never called at the same time as each other for status changes, and
// exceptions thrown by them are logged ("[SCANNER] Ошибка в on_scan: …",
// "[SCANNER] Ошибка в on_status_change: …") and go no further. A status
// callback must not wait for the thread that calls stop().
//
// After stop() has returned no further code and no further status reaches
// the callbacks (a callback already running finishes).
class ScannerListener {
public:
    using ScanCallback = std::function<void(const std::string& code)>;
    using StatusCallback = std::function<void(ScannerStatus status)>;

    explicit ScannerListener(std::string port, int baudrate = DEFAULT_BAUDRATE, ScanCallback on_scan = {},
                             StatusCallback on_status_change = {}, bool auto_reconnect = true);
    // Stops the listener without reporting Stopped (its owner is going
    // away) and waits for its thread to end: at most one read time-out plus a
    // callback already running. Called on the reading thread itself (from a
    // callback), it lets the thread end on its own instead.
    ~ScannerListener();
    ScannerListener(const ScannerListener&) = delete;
    ScannerListener& operator=(const ScannerListener&) = delete;

    const std::string& port() const;
    int baudrate() const;
    ScannerStatus status() const;
    // Why the port last could not be opened or stopped being read (the
    // system's words); empty once it is connected, and before any failure.
    std::string last_error() const;
    // True only while the status is Connected and the port is open.
    bool is_connected() const;

    // Starts the reading thread unless it is running. A thread still ending
    // after stop() is waited for first. Without serial-port access the status
    // becomes Error and no thread starts.
    void start();
    // Sets the stop flag, reports Stopped and returns at once. The thread
    // closes the port and ends within one read time-out (at once when it is
    // waiting to reconnect).
    void stop();
    // Waits up to `timeout` for the reading thread to end; true when it has
    // ended (or never started). start(), wait_finished() and the destructor
    // belong to the owner's thread; stop() may be called from any thread.
    bool wait_finished(std::chrono::milliseconds timeout) const;

    // Opens the port at the listener's baud rate, waits up to `timeout_sec`
    // for one byte (thrown away) and closes it: (true, "Порт {port} доступен")
    // or (false, "Ошибка: {error}"). Touches neither the thread, the status
    // nor the callbacks.
    ResultPair test_connection(double timeout_sec = 1.5) const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
};

}  // namespace orvalis::devices::scanner

/*
 * Keeps a serial scanner connected on a thread of its own and hands each code it reads to a
 * callback; it also loads and saves the connection settings. ScannerListener is a handle on a
 * shared Core, which the reading thread holds as well, so the state outlives the handle if need
 * be. The thread opens the port, reads until a failure or a stop, and pauses before it tries
 * again. Control passes through stop_flag under the mutex, and status changes go through
 * update_status, which takes status_order before mutex; code that needs both locks must keep that
 * order.
 */
#include "common/diagnostics.hpp"
#include "devices/scanner.hpp"

#include <QThread>

#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <stdexcept>

#include "common/json_text.hpp"
#include "devices/scan_lines.hpp"
#include "devices/serial_port.hpp"
#include "state/state.hpp"

namespace orvalis::devices::scanner {
namespace {

constexpr const char* REG_KEY = "ScannerConfig";

// Seconds to whole milliseconds: 0.25 gives 250. The negated test sends NaN to 0 along with zero
// and negative values, and the cap keeps a huge or infinite value within int, where the cast would
// otherwise be undefined.
int to_ms(double seconds) {
    if (!(seconds > 0)) return 0;
    return static_cast<int>(std::min(seconds * 1000.0, static_cast<double>(std::numeric_limits<int>::max())));
}

// A stored whole number: a JSON number cut toward zero, or a decimal integer text.
int whole_number(const common::Json& v, const char* name) {
    if (v.is_number_integer()) {
        if (v.is_number_unsigned()) {
            // Unsigned and signed values are compared in their own types, so a large unsigned
            // number cannot turn negative before the range check. One that is out of range falls
            // through to the throw below.
            const auto u = v.get<std::uint64_t>();
            if (u <= static_cast<std::uint64_t>(std::numeric_limits<int>::max())) return static_cast<int>(u);
        } else {
            const auto i = v.get<std::int64_t>();
            if (i >= std::numeric_limits<int>::min() && i <= std::numeric_limits<int>::max())
                return static_cast<int>(i);
        }
        throw std::runtime_error(std::string(name) + ": число вне допустимого диапазона");
    }
    if (v.is_number_float()) {
        // Cut before the range check, so 9600.9 gives 9600. NaN fails both comparisons and ends in
        // the throw.
        const double d = std::trunc(v.get<double>());
        if (d >= std::numeric_limits<int>::min() && d <= std::numeric_limits<int>::max()) return static_cast<int>(d);
        throw std::runtime_error(std::string(name) + ": число вне допустимого диапазона");
    }
    if (v.is_string()) {
        const std::string& s = v.get_ref<const std::string&>();
        std::size_t b = s.find_first_not_of(" \t\r\n\f\v");
        std::size_t e = s.find_last_not_of(" \t\r\n\f\v");
        if (b != std::string::npos) {
            std::string_view t(s.data() + b, e - b + 1);
            bool negative = false;
            if (t.front() == '+' || t.front() == '-') negative = t.front() == '-', t.remove_prefix(1);
            long long value = 0;
            bool ok = !t.empty();
            for (char c : t) {
                // The limit is tested before each multiplication, so value stays far below the
                // range of long long however many digits the text has. The exact int range is
                // checked after the loop: "2147483648" passes the loop and is then rejected, while
                // "-2147483648" is accepted.
                if (c < '0' || c > '9' || value > std::numeric_limits<int>::max()) {
                    ok = false;
                    break;
                }
                value = value * 10 + (c - '0');
            }
            if (ok) {
                value = negative ? -value : value;
                if (value >= std::numeric_limits<int>::min() && value <= std::numeric_limits<int>::max())
                    return static_cast<int>(value);
            }
        }
        throw std::runtime_error(std::string(name) + ": не целое число: «" + s + "»");
    }
    // Booleans, null, arrays and objects end here; they are not converted to a number.
    throw std::runtime_error(std::string(name) + ": ожидалось целое число, получено " + v.type_name());
}

}  // namespace

std::string_view status_name(ScannerStatus status) {
    switch (status) {
    case ScannerStatus::Connecting: return "connecting";
    case ScannerStatus::Connected: return "connected";
    case ScannerStatus::Error: return "error";
    case ScannerStatus::Stopped: break;
    }
    return "stopped";
}

// Falls back to the defaults when the stored value is not an object or a field cannot be read. A
// field that is absent keeps its own default. state::get is called outside the try, so an
// exception from it reaches the caller.
ScannerConfig load_config() {
    const common::Json v = state::get(REG_KEY);
    ScannerConfig c;
    if (!v.is_object()) return c;
    try {
        // Filled separately from c, so that one bad field gives the complete defaults and not a
        // mix: a valid port with an unreadable baudrate returns neither.
        ScannerConfig read;
        if (const auto it = v.find("port"); it != v.end()) {
            if (!it->is_string()) throw std::runtime_error(std::string("port: ожидался текст, получено ") + it->type_name());
            read.port = it->get<std::string>();
        }
        if (const auto it = v.find("baudrate"); it != v.end()) read.baudrate = whole_number(*it, "baudrate");
        if (const auto it = v.find("auto_connect"); it != v.end()) read.auto_connect = common::json_truth(*it);
        return read;
    } catch (const std::exception& e) {
        common::diag(common::Tag::Scanner, std::string("Не удалось прочитать конфиг: ") + e.what());
        return c;
    }
}

void save_config(const ScannerConfig& config) {
    common::Json v = common::Json::object();
    v["port"] = config.port;
    v["baudrate"] = config.baudrate;
    v["auto_connect"] = config.auto_connect;
    state::set(REG_KEY, v);
}

// A failure to list the ports is logged and looks to the caller like a machine with no ports.
std::vector<PortInfo> list_available_ports() {
    std::vector<PortInfo> ports;
    if (!is_serial_available()) return ports;
    try {
        ports = serial::list_ports();
    } catch (const std::exception& e) {
        common::diag(common::Tag::Scanner, std::string("Ошибка получения списка портов: ") + e.what());
    }
    return ports;
}

// The serial backend is linked into the program, so serial access is always there.
bool is_serial_available() { return true; }
std::string get_serial_error() { return {}; }

// ---- the listener -----------------------------------------------------------------

struct ScannerListener::Core {
    std::string port;
    int baudrate = DEFAULT_BAUDRATE;
    ScanCallback on_scan;
    StatusCallback on_status_change;
    bool auto_reconnect = true;

    mutable std::mutex mutex;  // stop_flag, status, thread
    std::condition_variable wake;
    bool stop_flag = false;
    ScannerStatus status = ScannerStatus::Stopped;
    QThread* thread = nullptr;
    // Recursive because a status callback may call stop(), which enters update_status again on the
    // same thread.
    std::recursive_mutex status_order;  // keeps status callbacks in the order of the changes
    // Atomic because is_connected reads it without the mutex while the reading thread writes it.
    std::atomic<bool> port_open{false};
    std::string last_error;  // under mutex

    void set_error(std::string error) {
        std::lock_guard lock(mutex);
        last_error = std::move(error);
    }

    bool stop_requested() const {
        std::lock_guard lock(mutex);
        return stop_flag;
    }

    // Waits up to `seconds` for the stop flag; true when it was set.
    bool wait_for_stop(double seconds) {
        std::unique_lock lock(mutex);
        // The predicate is checked before the wait begins and after each wake-up, so a stop that
        // came earlier returns at once and a spurious wake-up does not cut the pause short.
        return wake.wait_for(lock, std::chrono::milliseconds(to_ms(seconds)), [this] { return stop_flag; });
    }

    // The status rule. A change coming from the reading thread is dropped once
    // stop() has been called, so that nothing follows its Stopped.
    void update_status(ScannerStatus s, bool from_reader) {
        std::lock_guard order(status_order);
        {
            // The mutex is released before the callback runs, so the callback can call status() or
            // last_error() without deadlock. status_order stays held, which makes a change from
            // another thread wait until this callback has returned.
            std::lock_guard lock(mutex);
            if (from_reader && stop_flag) return;
            // An unchanged status is not reported again. After a lost connection run() sets
            // Connecting before the pause and once more at the top of its loop, and the callback
            // hears of it once.
            if (status == s) return;
            status = s;
        }
        if (!on_status_change) return;
        try {
            on_status_change(s);
        } catch (const std::exception& e) {
            common::diag(common::Tag::Scanner, std::string("Ошибка в on_status_change: ") + e.what());
        } catch (...) {
            common::diag(common::Tag::Scanner, "Ошибка в on_status_change: неизвестная ошибка");
        }
    }

    void deliver(const std::string& code) {
        // Checked for each code, so when a callback calls stop(), the remaining codes of the same
        // read are not delivered. Exceptions are caught here because one that left the thread's
        // function would end the program.
        if (!on_scan || stop_requested()) return;
        try {
            on_scan(code);
        } catch (const std::exception& e) {
            common::diag(common::Tag::Scanner, std::string("Ошибка в on_scan: ") + e.what());
        } catch (...) {
            common::diag(common::Tag::Scanner, "Ошибка в on_scan: неизвестная ошибка");
        }
    }

    // Reads one open port until it fails or the stop flag is set.
    void read_port(serial::Port& serial) {
        // Belongs to one connection: an unfinished line is lost with it and cannot be joined to
        // the first bytes of the next one.
        LineBuffer buffer;
        // Bounds how long a silent port can keep the loop from looking at the stop flag, since
        // stop() does not interrupt a read.
        const int timeout_ms = to_ms(READ_TIMEOUT_SEC);
        while (!stop_requested()) {
            std::string data;
            const serial::Port::Wait wait = serial.read(data, timeout_ms);
            // Handled before the result of the wait is examined, so that bytes which arrived
            // together with a failure are still cut and delivered.
            if (!data.empty()) {
                CutResult cut = cut_codes(buffer, data);
                if (cut.dropped_lines > 0)
                    common::diag(common::Tag::Scanner, "Строка длиннее " + std::to_string(MAX_PENDING_LINE) +
                             " байт без CR/LF отброшена целиком");
                for (const std::string& code : cut.codes) deliver(code);
            }
            // A timeout is not an error: the loop goes on with the same port and the same
            // unfinished line.
            if (wait != serial::Port::Wait::Failed) continue;
            common::diag(common::Tag::Scanner, "Чтение прервано: " + serial.error());
            set_error("чтение прервано: " + serial.error());
            return;
        }
    }

    // The body of the reading thread. Each turn of the loop is one attempt to open the port and,
    // if that succeeds, one connection read to its end.
    void run() {
        while (!stop_requested()) {
            update_status(ScannerStatus::Connecting, true);
            std::string error;
            std::unique_ptr<serial::Port> serial = serial::open_port(port, baudrate, error);
            if (!serial) {
                common::diag(common::Tag::Scanner, "Не удалось открыть " + port + " @ " + std::to_string(baudrate) + ": " + error);
                // Stored before the status changes, so a callback that reacts to Error by asking
                // last_error() gets this reason.
                set_error(error);
                update_status(ScannerStatus::Error, true);
                // Returns and does not break, so that Error remains the final status; the end of
                // the function would replace it with Stopped.
                if (!auto_reconnect) return;
                if (wait_for_stop(RECONNECT_INTERVAL_SEC)) break;
                continue;
            }
            port_open = true;
            set_error("");
            update_status(ScannerStatus::Connected, true);
            read_port(*serial);
            port_open = false;
            // The port object is destroyed before the status callback and the pause, so it is not
            // held through either and is gone when the loop opens the port again.
            serial.reset();
            if (stop_requested()) break;
            update_status(ScannerStatus::Connecting, true);
            if (!auto_reconnect) break;
            if (wait_for_stop(RECONNECT_INTERVAL_SEC)) break;
        }
        // Takes effect only when a connection was lost with auto_reconnect off. After a stop
        // request the change is dropped, because stop() reports Stopped itself.
        update_status(ScannerStatus::Stopped, true);
    }
};

ScannerListener::ScannerListener(std::string port, int baudrate, ScanCallback on_scan,
                                 StatusCallback on_status_change, bool auto_reconnect)
    : core_(std::make_shared<Core>()) {
    core_->port = std::move(port);
    core_->baudrate = baudrate;
    core_->on_scan = std::move(on_scan);
    core_->on_status_change = std::move(on_status_change);
    core_->auto_reconnect = auto_reconnect;
}

ScannerListener::~ScannerListener() {
    // The owner is going away: stop without reporting Stopped to it.
    QThread* thread = nullptr;
    {
        // Waits for a status callback running on another thread to return. With the flag set under
        // both locks, the reading thread can report no further status once they are released.
        std::lock_guard order(core_->status_order);
        std::lock_guard lock(core_->mutex);
        core_->stop_flag = true;
        core_->status = ScannerStatus::Stopped;
        thread = std::exchange(core_->thread, nullptr);
    }
    core_->wake.notify_all();
    if (!thread) return;
    // The thread cannot wait for itself. It goes on using Core through its own shared pointer, so
    // the listener may disappear beneath it.
    if (QThread::currentThread() == thread) {
        // Destroyed from one of its own callbacks: the thread ends by itself.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        return;
    }
    // A QThread must not be deleted while it runs. This wait also covers a code callback still in
    // progress, so the callback must not itself be waiting for the destroying thread.
    thread->wait();
    delete thread;
}

const std::string& ScannerListener::port() const { return core_->port; }
int ScannerListener::baudrate() const { return core_->baudrate; }

ScannerStatus ScannerListener::status() const {
    std::lock_guard lock(core_->mutex);
    return core_->status;
}

std::string ScannerListener::last_error() const {
    std::lock_guard lock(core_->mutex);
    return core_->last_error;
}

// Both are needed. After a lost connection port_open turns false before the status leaves
// Connected, and after stop() the status is Stopped while the port may still be open.
bool ScannerListener::is_connected() const { return status() == ScannerStatus::Connected && core_->port_open; }

// Does nothing while the reading thread runs. After stop() it blocks until the old thread has
// ended, so two threads never read for one listener.
void ScannerListener::start() {
    if (!is_serial_available()) {
        core_->set_error(get_serial_error());
        core_->update_status(ScannerStatus::Error, false);
        return;
    }
    std::unique_lock lock(core_->mutex);
    if (core_->thread && !core_->thread->isFinished()) {
        if (!core_->stop_flag) return;  // running
        // Called from a callback of the stopping thread, start() would wait for itself, so it
        // returns without restarting.
        if (QThread::currentThread() == core_->thread) return;
        // Still ending after stop(): let it finish before a new one starts.
        QThread* ending = core_->thread;
        // The ending thread takes this mutex to see the stop flag, so waiting with it locked would
        // deadlock.
        lock.unlock();
        ending->wait();
        lock.lock();
        if (core_->thread != ending) return;  // another start() got here first
    }
    if (core_->thread) {
        core_->thread->wait();
        delete core_->thread;
        core_->thread = nullptr;
    }
    // Cleared only after the old thread has finished; otherwise that thread could miss the stop
    // request and carry on.
    core_->stop_flag = false;
    // The thread captures its own shared pointer and not the listener, which keeps Core alive
    // until run() returns.
    std::shared_ptr<Core> core = core_;
    core_->thread = QThread::create([core] { core->run(); });
    core_->thread->setObjectName(QString::fromStdString("Scanner-" + core_->port));
    core_->thread->start();
}

// Returns without waiting for the thread; wait_finished does that. Stopped is reported on the
// calling thread, before this returns, unless it was already the status.
void ScannerListener::stop() {
    {
        std::lock_guard lock(core_->mutex);
        core_->stop_flag = true;
    }
    // Cuts short a pause between connection attempts, which would otherwise last its full
    // interval.
    core_->wake.notify_all();
    core_->update_status(ScannerStatus::Stopped, false);
}

bool ScannerListener::wait_finished(std::chrono::milliseconds timeout) const {
    QThread* thread = nullptr;
    {
        std::lock_guard lock(core_->mutex);
        thread = core_->thread;
    }
    // With no thread the answer is true. Asked from the reading thread itself it is false at once,
    // since that thread is still running.
    if (!thread || thread == QThread::currentThread()) return !thread || thread->isFinished();
    return thread->wait(QDeadlineTimer(timeout.count()));
}

ResultPair ScannerListener::test_connection(double timeout_sec) const {
    if (!is_serial_available())
        return {false, "Компонент последовательных портов (Qt Serial Port) не установлен: " + get_serial_error()};
    std::string error;
    std::unique_ptr<serial::Port> serial = serial::open_port(core_->port, core_->baudrate, error);
    if (!serial) return {false, "Ошибка: " + error};
    std::string ignored;  // the byte waited for is thrown away
    // Only a failed read counts against the port. A timeout is a success, as an idle scanner sends
    // nothing.
    if (serial->read(ignored, to_ms(timeout_sec)) == serial::Port::Wait::Failed)
        return {false, "Ошибка: " + serial->error()};
    return {true, "Порт " + core_->port + " доступен"};
}

}  // namespace orvalis::devices::scanner

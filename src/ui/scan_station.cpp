/*
 * Carries each scanned code from the listener's thread to a checked, possibly printed result, and
 * reports it to the window by signals. A code enters at on_code_scanned, gets its check there,
 * then goes to the print queue or straight to label_done, which ends its path with codeHandled.
 * Listeners are swapped by tasks on a one-thread pool, whose finish callbacks return to the
 * station's thread through on_own_thread. Two mutexes split the shared state, one for the listener
 * and print settings, one for the scan check and the printed codes; neither is taken while the
 * other is held.
 */
#include "ui/scan_station.hpp"

#include <QPointer>

#include <chrono>

#include "common/diagnostics.hpp"
#include "common/utf8.hpp"
#include "devices/print_queue.hpp"
#include "devices/scanned_code.hpp"
#include "ecosystem/ecosystem.hpp"
#include "net/telemetry_client.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
using devices::scanner::ScannerStatus;

namespace {

// A counter that cannot be raised is logged; it never costs a code its label.
template <class F>
void count(F&& raise) {
    // An exception let out of here would leave the calling hook before its telemetry event is
    // queued.
    try {
        raise();
    } catch (const std::exception& e) {
        common::diag(common::Tag::Error, std::string("Не удалось обновить счётчики: ") + e.what());
    }
}

// The window's counting: the stored counters on the reading thread, the
// telemetry events handed to the client's own thread.
class StationHooks final : public devices::ScanHooks {
public:
    explicit StationHooks(net::TelemetryClient* telemetry) : telemetry_(telemetry) {}

    void code_scanned(const devices::ScannedCode& scanned) override {
        // Raised before the null test, so the stored count grows even when there is no telemetry
        // client.
        count([] { telemetry::increment_scanner_code(); });
        if (!telemetry_) return;
        // With telemetry_ as the context object the lambda runs later, on that object's thread, so
        // it owns a copy of the code rather than the caller's reference.
        QMetaObject::invokeMethod(
            telemetry_, [t = telemetry_, code = scanned.code] { t->notify_scanner_code(code); }, Qt::QueuedConnection);
    }

    void print_attempted(const devices::ScannedCode& scanned) override {
        // Failed attempts are counted too, with ok telling them apart; only the event below
        // depends on printed().
        count([ok = scanned.ok] { telemetry::increment_print_attempt(ok); });
        // A label that never reached the spooler sends no print event.
        if (!telemetry_ || !scanned.printed()) return;
        QMetaObject::invokeMethod(
            telemetry_,
            [t = telemetry_, scanned] {
                t->notify_print_label(scanned.code, scanned.ok, scanned.printer, scanned.template_path, "duplicate");
            },
            Qt::QueuedConnection);
    }

private:
    net::TelemetryClient* telemetry_;
};

}  // namespace

// With "COM3" Connected gives "COM3 ✓" and Connecting "подключение к COM3…". Stopped leaves the
// switch for the last return, which shows no port even when one is passed.
std::pair<QString, QColor> format_scanner_value(ScannerStatus status, const std::string& port) {
    const QString p = QString::fromStdString(port);
    switch (status) {
    case ScannerStatus::Connected: return {port.empty() ? "подключён" : p + " ✓", color(eco::STATUS_SUCCESS)};
    case ScannerStatus::Connecting:
        return {port.empty() ? "подключение…" : "подключение к " + p + "…", color(eco::STATUS_INFO)};
    case ScannerStatus::Error: return {port.empty() ? "ошибка" : "ошибка (" + p + ")", color(eco::STATUS_ERROR)};
    case ScannerStatus::Stopped: break;
    }
    return {"не подключён", color(eco::TEXT_MUTED)};
}

// The cut counts code points, so a multi-byte character is not split. The "…" is added to short
// codes as well: "ABC" failing on "P1" with reason "offline" reads "❌ ABC… → P1 — offline". A
// reason passed with ok set is ignored.
QString print_notice_text(bool ok, const std::string& code, const std::string& printer, const std::string& reason) {
    std::string text = std::string(ok ? "✅" : "❌") + " " + common::first_code_points(code, 20) + "… → " + printer;
    if (!ok && !reason.empty()) text += " — " + reason;
    return QString::fromStdString(text);
}

// The queue keeps working with the raw hooks_ pointer, so hooks_ is built first and destroyed
// last. print_config_ starts as a default object, which lets print_config() dereference it without
// a null test.
ScanStation::ScanStation(net::TelemetryClient* telemetry, QObject* parent)
    : QObject(parent),
      telemetry_(telemetry),
      hooks_(std::make_unique<StationHooks>(telemetry)),
      printing_(std::make_unique<devices::PrintQueue>(
          hooks_.get(), [this](const devices::ScannedCode& scanned) { label_done(scanned); })),
      print_config_(std::make_shared<const settings::PrintConfig>()) {
    // A single thread is what keeps connects and disconnects in the order asked; with two, a new
    // listener could start before the old port has closed.
    control_.setMaxThreadCount(1);
    control_.setExpiryTimeout(-1);
}

// The order matters: control tasks may still install a listener, and a live listener may still
// submit to printing_. So the tasks end first, then the listener, then the queue, while the
// mutexes and printed_ that label_done needs still exist.
ScanStation::~ScanStation() {
    control_.waitForDone();
    std::shared_ptr<Listener> last;
    {
        std::lock_guard lock(mutex_);
        // Only moved out under the lock. Destroying it here would wait for a thread that may
        // itself be waiting for mutex_ in on_scanner_status_change.
        last = std::move(listener_);
    }
    last.reset();  // stops it silently and waits for its thread
    printing_.reset();  // no code comes in any more: the labels left are dropped
}

// The caller shares ownership, so the listener stays alive in its hands even if it is replaced
// meanwhile; null when none is current.
std::shared_ptr<ScanStation::Listener> ScanStation::listener() const {
    std::lock_guard lock(mutex_);
    return listener_;
}

void ScanStation::set_listener(std::shared_ptr<Listener> listener) {
    std::shared_ptr<Listener> old;
    {
        std::lock_guard lock(mutex_);
        old = std::exchange(listener_, std::move(listener));
    }
    // `old` goes here, outside the lock: its thread may be in a callback that reads the station.
}

settings::PrintConfig ScanStation::print_config() const {
    std::lock_guard lock(mutex_);
    return *print_config_;
}

void ScanStation::set_print_config(const settings::PrintConfig& config) {
    // Copied before the lock is taken, so readers on the scanner's thread wait only for a pointer
    // swap.
    auto next = std::make_shared<const settings::PrintConfig>(config);
    std::lock_guard lock(mutex_);
    print_config_ = std::move(next);
}

void ScanStation::on_scanner_status_change(ScannerStatus status) {
    // Only the port and the reason are read: a copy of the listener held here
    // could be its last owner, and the listener would then be destroyed on its
    // own thread.
    std::string port, reason;
    {
        std::lock_guard lock(mutex_);
        if (listener_) {
            port = listener_->port();
            if (status == ScannerStatus::Error) reason = listener_->last_error();
        }
    }
    const auto [text, colour] = format_scanner_value(status, port);
    // Both signals leave in one queued call with the same port and reason, so the chip and the
    // dialog see the changes in the same order.
    QMetaObject::invokeMethod(
        this,
        [this, status, text = text, colour = colour, p = QString::fromStdString(port),
         r = QString::fromStdString(reason)] {
            emit scannerStatusChanged(text, colour);
            emit listenerChanged(status, p, r);
        },
        Qt::QueuedConnection);
}

// Runs on the calling thread up to the hand-over. The check comes first because its result, as
// status_words, goes into the flow options, and one time string serves both the check and the scan
// record.
void ScanStation::on_code_scanned(const std::string& code) {
    const std::string time = devices::time_of_day();
    devices::ScanEntry entry;
    {
        std::lock_guard lock(scans_mutex_);
        entry = check_.check(code, time);
    }
    QMetaObject::invokeMethod(this, [this, entry] { emit scanChecked(entry); }, Qt::QueuedConnection);

    devices::ScanFlowOptions flow{true, print_config(), hooks_.get(), devices::status_words(entry)};
    devices::ScannedCode scanned = devices::take_scanned_code(code, flow, time);
    if (scanned.print == devices::ScannedCode::Print::Queued && !flow.print.allow_repeats) {
        std::lock_guard lock(scans_mutex_);
        // emplace is test and record in one step under the lock, so of two scans with the same key
        // only the first is queued; the second finds the first one's time and is refused with it.
        // With repeats allowed nothing is recorded here.
        const auto [it, first] = printed_.emplace(devices::scan_key(code), scanned.time);
        if (!first) {
            scanned.print = devices::ScannedCode::Print::Refused;
            scanned.message = "этикетка уже напечатана в " + it->second;
            common::diag(common::Tag::Print, scanned.time, devices::refusal_text(scanned.message));
        }
    }
    // scans_mutex_ is already free at this point; label_done may lock it again, and a std::mutex
    // cannot be locked twice by one thread.
    if (scanned.print == devices::ScannedCode::Print::Queued)
        printing_->submit(std::move(scanned));
    else
        label_done(scanned);
}

// Goes past the scan check and the repeat test, so it adds no entry to the scan list. Without a
// printer from either source it ends as Refused, before anything is recorded in printed_.
void ScanStation::reprint(const std::string& code, const std::string& printer) {
    settings::PrintConfig config = print_config();
    if (config.printer_name.empty()) config.printer_name = printer;
    devices::ScannedCode scanned;
    scanned.code = code;
    scanned.time = devices::time_of_day();
    scanned.printer = config.printer_name;
    scanned.template_path = config.template_path;
    if (scanned.printer.empty()) {
        scanned.print = devices::ScannedCode::Print::Refused;
        scanned.message = "принтер не выбран";
        return label_done(scanned);
    }
    scanned.print = devices::ScannedCode::Print::Queued;
    {
        std::lock_guard lock(scans_mutex_);
        // An existing entry keeps its earlier time. If this reprint then fails, label_done finds a
        // different time and leaves the record of the earlier label alone.
        printed_.emplace(devices::scan_key(code), scanned.time);
    }
    printing_->submit(std::move(scanned));
}

void ScanStation::set_batch(const std::vector<std::string>& codes, const std::string& source) {
    std::lock_guard lock(scans_mutex_);
    check_.set_batch(codes, source);
}

void ScanStation::clear_scans() {
    std::lock_guard lock(scans_mutex_);
    // printed_ is left as it is: clearing the list does not let a code already printed through as
    // new.
    check_.clear();
}

std::vector<devices::ScanEntry> ScanStation::scans() const {
    std::lock_guard lock(scans_mutex_);
    return check_.entries();
}

ScanStation::BatchCount ScanStation::batch_count() const {
    std::lock_guard lock(scans_mutex_);
    // All four values are read under one lock, so «N из M» cannot mix two batches.
    return {check_.has_batch(), check_.batch_source(), check_.scanned(), check_.batch_size()};
}

// Reached from the print queue's callback and, for codes that were not queued, directly from
// on_code_scanned or reprint. A code that asked for no label skips the first block and the notice
// and only emits codeHandled.
void ScanStation::label_done(const devices::ScannedCode& scanned) {
    using Print = devices::ScannedCode::Print;
    if (scanned.print != Print::None && scanned.print != Print::Queued) {
        // A refusal is left out because the entry in printed_ then belongs to the earlier label,
        // which must go on blocking repeats.
        if (!(scanned.printed() && scanned.ok) && scanned.print != Print::Refused) {
            // A label that did not come out may be tried again by the next scan.
            std::lock_guard lock(scans_mutex_);
            // The time ties the entry to this very attempt; one recorded by another attempt at the
            // same code stays.
            if (const auto it = printed_.find(devices::scan_key(scanned.code));
                it != printed_.end() && it->second == scanned.time)
                printed_.erase(it);
        }
        QMetaObject::invokeMethod(this, [this, scanned] { emit labelDone(scanned); }, Qt::QueuedConnection);
    }
    QString text;
    QColor background;
    if (scanned.printed()) {
        text = print_notice_text(scanned.ok, scanned.code, scanned.printer, scanned.message);
        background = color(scanned.ok ? eco::STATUS_SUCCESS : eco::STATUS_ERROR);
    } else if (scanned.print == devices::ScannedCode::Print::Refused) {
        text = QString::fromStdString(devices::refusal_text(scanned.message));
        background = color(eco::STATUS_WARNING);
    }
    if (!text.isEmpty()) {
        QMetaObject::invokeMethod(
            this, [this, text, background] { emit printNotice(text, background); }, Qt::QueuedConnection);
    }
    QMetaObject::invokeMethod(
        this, [this, c = QString::fromStdString(scanned.code)] { emit codeHandled(c); }, Qt::QueuedConnection);
}

// The returned function may be called on the control thread; it only queues the inner one, where
// the context is tested just before `done` runs.
std::function<void()> ScanStation::on_own_thread(QObject* context, std::function<void()> done) {
    return [this, guard = QPointer<QObject>(context), has_context = context != nullptr, done = std::move(done)] {
        QMetaObject::invokeMethod(
            this,
            [guard, has_context, done] {
                // has_context tells a caller that gave no context, whose `done` must run, from one
                // whose object has been destroyed since.
                if (has_context && !guard) return;
                if (done) done();
            },
            Qt::QueuedConnection);
    };
}

void ScanStation::post(std::function<void()> task) {
    control_.start([task = std::move(task)] {
        // Catches here so that a failed task leaves the pool's thread able to run the next one.
        try {
            task();
        } catch (const std::exception& e) {
            common::diag(common::Tag::Scanner, std::string("Ошибка управления сканером: ") + e.what());
        }
    });
}

void ScanStation::connect_scanner(const std::string& port, int baudrate, QObject* context, std::function<void()> done) {
    post([this, port, baudrate, finish = on_own_thread(context, std::move(done))] {
        if (const auto old = listener()) {
            old->stop();
            // The new listener may want the same port: let the old one close it first.
            old->wait_finished(std::chrono::seconds(30));
        }
        auto next = std::make_shared<Listener>(
            port, baudrate, [this](const std::string& code) { on_code_scanned(code); },
            [this](ScannerStatus status) { on_scanner_status_change(status); }, true);
        // Current first, started then: its first status already shows its own port.
        set_listener(next);
        next->start();
        finish();
    });
}

void ScanStation::disconnect_scanner(QObject* context, std::function<void()> done) {
    post([this, finish = on_own_thread(context, std::move(done))] {
        std::shared_ptr<Listener> old;
        {
            std::lock_guard lock(mutex_);
            // Taken out before it is stopped, so any status it still reports finds no listener and
            // carries an empty port.
            old = std::exchange(listener_, nullptr);
        }
        if (old) old->stop();
        old.reset();
        // Sent after the old listener is released and before finish(), so receivers see Stopped
        // before `done` runs.
        on_scanner_status_change(ScannerStatus::Stopped);
        finish();
    });
}

// True says only that the tasks have run; their `done` callbacks and signals may still be queued
// for this object's thread.
bool ScanStation::wait_control_idle(int ms) const { return control_.waitForDone(ms); }

}  // namespace orvalis::ui

// Codes from barcode scanners that work as a keyboard, read wherever the
// focus is in the window. KeyboardScanner watches the keys going to the
// window and its children (not those of other top-level windows: a dialog's
// fields get a scanner's keys as typing) and hands them to a
// devices::KeyBurstDetector. The keys of a scan never reach the focused
// widget: they are held back while they come fast and dropped once Enter or
// Tab shows a scan, which is then emitted as scanned(). Keys that turn out to
// be typing are sent on to the widget they were typed into, in their order,
// at most the key gap later (see devices/key_burst.hpp).
//
// Only key presses that type text, Ctrl+] (the separator) and unmodified
// Enter and Tab take part; any other key (arrows, Backspace, shortcuts with
// Ctrl or Alt, auto-repeat) first sends the held keys on. Modifier keys pass
// untouched. The releases of held keys are held with them, and the releases of
// a scan's keys are dropped too.
#pragma once

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <vector>

#include "devices/key_burst.hpp"
#include "settings/keyboard_scanner_config.hpp"

class QKeyEvent;
class QWidget;

namespace orvalis::ui {

class KeyboardScanner : public QObject {
    Q_OBJECT

public:
    // Watches the keys of `window` (a top-level widget), whose child it becomes.
    explicit KeyboardScanner(QWidget* window, const settings::KeyboardScannerConfig& config = {});
    ~KeyboardScanner() override;

    const settings::KeyboardScannerConfig& config() const;

public slots:
    // Keys held under the old config are sent on first.
    void set_config(const orvalis::settings::KeyboardScannerConfig& config);

signals:
    // A scanned code as UTF-8 text, the group separator as U+001D.
    void scanned(const QString& code);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct HeldKey {
        QPointer<QObject> target;
        std::unique_ptr<QKeyEvent> event;
    };

    bool first_receiver(QObject* watched) const;
    bool on_key_press(QObject* target, QKeyEvent& event);
    void hold(QObject* target, const QKeyEvent& event);
    void drop_held_for_scan(int terminator_key);
    bool send_held_on();
    void arm_timer();
    void on_timer();

    QPointer<QWidget> window_;
    devices::KeyBurstDetector detector_;
    std::vector<HeldKey> held_;
    // Keys of a scan whose release has not come yet, with their counts.
    QHash<int, int> swallowed_releases_;
    QTimer timer_;
    QElapsedTimer clock_;             // the keys' time when the system gives none
    QElapsedTimer since_last_key_;    // since the last held key was seen
    qint64 last_key_ms_ = 0;          // that key's time, in the keys' clock
    bool last_key_system_time_ = false;
    bool late_retry_ = false;
    bool sending_on_ = false;
};

// A KeyboardScanner for `window` with the stored config.
KeyboardScanner* make_keyboard_scanner(QWidget* window);

}  // namespace orvalis::ui

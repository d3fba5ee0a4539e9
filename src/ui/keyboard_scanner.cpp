#include "ui/keyboard_scanner.hpp"

#include <QApplication>
#include <QKeyEvent>
#include <QWidget>
#include <algorithm>
#include <optional>

namespace orvalis::ui {
namespace {

using Kind = devices::BurstKey::Kind;

// A timer this much past its time means the event loop was busy: keys may be
// waiting in its queue behind it, and they get another turn first.
constexpr qint64 LATE_MS = 50;
constexpr int LATE_RETRY_MS = 5;

// The key of «Ъ», where the Russian layout has «]».
constexpr int KEY_CYRILLIC_HARD_SIGN = 0x042A;

bool is_modifier_key(int key) {
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

// The part a key press may take in a scan; nothing for any other key.
std::optional<Kind> burst_kind(const QKeyEvent& event) {
    if (event.isAutoRepeat()) return std::nullopt;
    const Qt::KeyboardModifiers mods = event.modifiers() & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier);
    const int key = event.key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab) && mods == Qt::NoModifier)
        return Kind::Terminator;
    const QString text = event.text();
    const bool ctrl_only = (mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier));
    if (text == QChar(0x1D) || (ctrl_only && (key == Qt::Key_BracketRight || key == KEY_CYRILLIC_HARD_SIGN)))
        return Kind::GroupSeparator;
    if (mods & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier) || text.isEmpty()) return std::nullopt;
    for (const char32_t c : text.toUcs4())
        if (!QChar::isPrint(c)) return std::nullopt;
    return Kind::Text;
}

}  // namespace

KeyboardScanner::KeyboardScanner(QWidget* window, const settings::KeyboardScannerConfig& config)
    : QObject(window), window_(window), detector_(config) {
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &KeyboardScanner::on_timer);
    clock_.start();
    since_last_key_.start();
    qApp->installEventFilter(this);
}

KeyboardScanner::~KeyboardScanner() {
    if (qApp != nullptr) qApp->removeEventFilter(this);
}

const settings::KeyboardScannerConfig& KeyboardScanner::config() const { return detector_.config(); }

void KeyboardScanner::set_config(const settings::KeyboardScannerConfig& config) {
    detector_.release();
    if (!send_held_on()) return;
    detector_ = devices::KeyBurstDetector(config);
}

bool KeyboardScanner::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    if (sending_on_ || !detector_.config().enabled || !first_receiver(watched)) return false;
    auto& key = static_cast<QKeyEvent&>(*event);
    if (is_modifier_key(key.key())) return false;
    switch (type) {
    case QEvent::ShortcutOverride:
        // While keys are held, a key of the burst comes to the press below
        // instead of starting a shortcut.
        if (held_.empty() || !burst_kind(key)) return false;
        key.accept();
        return true;
    case QEvent::KeyRelease:
        if (const auto it = swallowed_releases_.find(key.key()); it != swallowed_releases_.end()) {
            if (--it.value() == 0) swallowed_releases_.erase(it);
            return true;
        }
        if (held_.empty()) return false;
        hold(watched, key);
        return true;
    default:
        return on_key_press(watched, key);
    }
}

// Where Qt delivers a key first: the keyboard grabber, else the window's
// focus widget, else the window. A key a widget ignores comes again for each
// of its parents; only its first delivery counts.
bool KeyboardScanner::first_receiver(QObject* watched) const {
    if (window_ == nullptr || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->window() != window_) return false;
    if (QWidget* grabber = QWidget::keyboardGrabber()) return widget == grabber;
    QWidget* focus = window_->focusWidget();
    return widget == (focus != nullptr ? focus : window_.data());
}

bool KeyboardScanner::on_key_press(QObject* target, QKeyEvent& event) {
    // A new press of a scan's key: its release, if it never came, is not awaited.
    swallowed_releases_.remove(event.key());
    const std::optional<Kind> kind = burst_kind(event);
    if (!kind) {
        detector_.release();
        send_held_on();
        return false;
    }
    // The system's time of the key when it gives one: a busy event loop
    // delays the keys but not their times, so typing never looks fast.
    const bool system_time = event.timestamp() != 0;
    const qint64 now = system_time ? static_cast<qint64>(event.timestamp()) : clock_.elapsed();
    if (!held_.empty() && system_time != last_key_system_time_) {
        // Times of two clocks cannot be compared: treated as a long pause.
        detector_.release();
        if (!send_held_on()) return false;
    }
    devices::BurstKey key{*kind, {}, now};
    if (*kind == Kind::Text) key.text = event.text().toStdString();
    const devices::BurstStep step = detector_.feed(key);
    if (step.release_held && !send_held_on()) return false;
    switch (step.key) {
    case devices::BurstStep::Key::Pass:
        return false;
    case devices::BurstStep::Key::Hold:
        hold(target, event);
        last_key_ms_ = now;
        last_key_system_time_ = system_time;
        since_last_key_.start();
        late_retry_ = false;
        arm_timer();
        return true;
    case devices::BurstStep::Key::Swallow:
        drop_held_for_scan(event.key());
        if (step.code) emit scanned(QString::fromStdString(*step.code));
        return true;
    }
    return false;
}

void KeyboardScanner::hold(QObject* target, const QKeyEvent& event) {
    held_.push_back({target, std::unique_ptr<QKeyEvent>(event.clone())});
}

void KeyboardScanner::drop_held_for_scan(int terminator_key) {
    timer_.stop();
    // The presses whose release is still to come, the terminator's among them.
    QHash<int, int> pressed;
    for (const HeldKey& k : held_) {
        const int key = k.event->key();
        if (k.event->type() == QEvent::KeyPress)
            ++pressed[key];
        else if (pressed.value(key) > 0)
            --pressed[key];
    }
    ++pressed[terminator_key];
    for (auto it = pressed.cbegin(); it != pressed.cend(); ++it)
        if (it.value() > 0) swallowed_releases_[it.key()] += it.value();
    held_.clear();
}

// False when the window, and this with it, went away meanwhile.
bool KeyboardScanner::send_held_on() {
    timer_.stop();
    if (held_.empty()) return true;
    std::vector<HeldKey> keys = std::move(held_);
    held_.clear();
    const QPointer<KeyboardScanner> self(this);
    sending_on_ = true;
    for (HeldKey& k : keys) {
        if (k.target != nullptr) QCoreApplication::sendEvent(k.target, k.event.get());
        if (self == nullptr) return false;
    }
    sending_on_ = false;
    return true;
}

void KeyboardScanner::arm_timer() {
    if (const std::optional<std::int64_t> wait = detector_.wait_ms())
        timer_.start(static_cast<int>(std::max<qint64>(0, *wait - since_last_key_.elapsed() + 1)));
}

void KeyboardScanner::on_timer() {
    const std::optional<std::int64_t> wait = detector_.wait_ms();
    if (!wait) return;
    const qint64 since = since_last_key_.elapsed();
    if (since > *wait + LATE_MS && !late_retry_) {
        late_retry_ = true;
        timer_.start(LATE_RETRY_MS);
        return;
    }
    if (detector_.expire(last_key_ms_ + since))
        send_held_on();
    else
        arm_timer();
}

KeyboardScanner* make_keyboard_scanner(QWidget* window) {
    return new KeyboardScanner(window, settings::load_keyboard_scanner_config());
}

}  // namespace orvalis::ui

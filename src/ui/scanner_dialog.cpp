/*
 * Builds the scanner settings window and turns its controls into stored settings and calls on the
 * station. The constructor lays out the serial part, full or reduced to an error text, and then
 * adds the keyboard-scanner part to the same layout. The chosen port and speed live in
 * selected_port_ and selected_baudrate_, which the boxes update and which testing, connecting and
 * disconnecting read. Connecting only asks the station; the outcome comes back through
 * listenerChanged to follow_listener, which sets the status line and the disconnect button. In the
 * reduced form the serial controls do not exist, so the methods that use them test for null first.
 */
#include "ui/scanner_dialog.hpp"

#include <QBoxLayout>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QPushButton>

#include "common/diagnostics.hpp"
#include "devices/scanner.hpp"
#include "ecosystem/ecosystem.hpp"
#include "ui/dialog_parts.hpp"
#include "ui/chrome.hpp"
#include "ui/icon_button.hpp"
#include "ui/scan_station.hpp"
#include "ui/style.hpp"
#include "ui/toggle_switch.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
namespace scanner = orvalis::devices::scanner;

namespace {

constexpr int CONTENT_WIDTH = 460;
constexpr int FIELD_WIDTH = 380;
constexpr const char* NO_PORTS = "— нет доступных портов —";

struct PortOption {
    QString key, text;
};

// One option per port, "{port} — {description}"; the placeholder alone when there is none.
std::vector<PortOption> make_port_options(int* found) {
    std::vector<PortOption> options;
    for (const auto& p : scanner::list_available_ports())
        options.push_back({QString::fromStdString(p.port), QString::fromStdString(p.port + " — " + p.description)});
    *found = static_cast<int>(options.size());
    // Added after the count is taken, so an empty list still reports 0. Its empty key makes
    // picking it the same as having no port.
    if (options.empty()) options.push_back({QString(), NO_PORTS});
    return options;
}

// A listener of its own, never started: the current one is not touched.
devices::ResultPair test_with_own_listener(const std::string& port, int baudrate) {
    // The temporary listener is destroyed as soon as the result is returned, so nothing of the
    // test outlives the call.
    return scanner::ScannerListener(port, baudrate).test_connection(1.5);
}

}  // namespace

// Serial settings are loaded before build_full because filling the boxes reads the selected port
// and rate. build_keyboard comes after either form, since it appends to the layout that form
// created.
ScannerDialog::ScannerDialog(ScanStation& station, QWidget* parent)
    : QDialog(parent),
      station_(station),
      selected_baudrate_(scanner::DEFAULT_BAUDRATE),
      port_test_(test_with_own_listener) {
    auto* column = dialog_column(this, "scanner_dialog", "Настройка сканера ШК");
    add_dialog_title(column, "settings_input_component", "Настройка сканера ШК", this);
    auto* content = new QWidget(this);
    content->setObjectName("scanner_content");
    content->setFixedWidth(CONTENT_WIDTH);
    column->addWidget(content);
    if (!scanner::is_serial_available()) {
        build_reduced();
    } else {
        const scanner::ScannerConfig config = scanner::load_config();
        selected_port_ = config.port;
        selected_baudrate_ = config.baudrate;
        build_full();
    }
    build_keyboard();
    add_close_action(column, this, "scanner_close");
}

ScannerDialog::~ScannerDialog() = default;

// An empty function puts the built-in test back, so port_test_ can be called without a check.
void ScannerDialog::set_port_test(PortTest test) { port_test_ = test ? std::move(test) : test_with_own_listener; }

void ScannerDialog::build_reduced() {
    // Constructing the layout with the widget installs it there; build_keyboard later fetches it
    // through layout() and relies on it being a QVBoxLayout.
    auto* body = new QVBoxLayout(findChild<QWidget*>("scanner_content"));
    body->setContentsMargins(0, 0, 0, 0);
    body->addWidget(dialog_text("⚠ Модуль последовательных портов недоступен", 14, eco::STATUS_ERROR, this, true,
                                "scanner_unavailable"));
    body->addWidget(dialog_text(QString::fromStdString(scanner::get_serial_error()), 12, eco::TEXT_SECONDARY, this));
    body->addWidget(
        dialog_text("Без него подключение сканера через COM-порт невозможно.", 12, eco::TEXT_SECONDARY, this));
}

// Scanners that type like a keyboard: on or off, how fast their keys come,
// and the character some of them send for the group separator. Each change
// is stored and takes effect at once.
void ScannerDialog::build_keyboard() {
    auto* content = findChild<QWidget*>("scanner_content");
    auto* body = static_cast<QVBoxLayout*>(content->layout());
    const settings::KeyboardScannerConfig stored = settings::load_keyboard_scanner_config();
    body->addSpacing(6);
    body->addWidget(dialog_text("Сканер-клавиатура (USB HID)", 13, eco::TEXT_PRIMARY, this, true));
    keyboard_enabled_ = new ToggleSwitch("Распознавать сканы, набранные сканером как клавиатурой", color(eco::BRAND_ACCENT),
                                         color(eco::TEXT_PRIMARY), this);
    keyboard_enabled_->setObjectName("keyboard_enabled");
    keyboard_enabled_->setChecked(stored.enabled);
    body->addWidget(keyboard_enabled_);
    auto* row = new QHBoxLayout;
    row->addWidget(dialog_text("Пауза между клавишами скана, мс, не более:", 12, eco::TEXT_SECONDARY, this));
    key_gap_ = new QSpinBox(this);
    key_gap_->setObjectName("keyboard_key_gap");
    // Set before the value: a QSpinBox starts with the range 0 to 99 and would clip a larger
    // stored gap to 99.
    key_gap_->setRange(settings::MIN_MAX_KEY_GAP_MS, settings::MAX_MAX_KEY_GAP_MS);
    key_gap_->setValue(stored.max_key_gap_ms);
    row->addWidget(key_gap_);
    row->addStretch();
    body->addLayout(row);
    auto* gs_row = new QHBoxLayout;
    gs_row->addWidget(dialog_text("Замена разделителя GS (если сканер шлёт её):", 12, eco::TEXT_SECONDARY, this));
    gs_substitute_ = new QLineEdit(QString::fromStdString(stored.gs_substitute), this);
    gs_substitute_->setObjectName("keyboard_gs_substitute");
    gs_substitute_->setMaxLength(settings::MAX_GS_SUBSTITUTE_CHARS);
    gs_substitute_->setFixedWidth(80);
    gs_substitute_->setPlaceholderText("нет");
    gs_row->addWidget(gs_substitute_);
    gs_row->addStretch();
    body->addLayout(gs_row);
    body->addWidget(dialog_text("Скан — быстрая серия клавиш, завершённая Enter или Tab; она не попадает в поле ввода.\n"
                                "Пропавшие разделители GS восстанавливаются по структуре кода.",
                                11, eco::TEXT_MUTED, this, false, "keyboard_hint"));
    // Shared by all three controls. The stored settings are loaded afresh and only the three
    // fields shown here are replaced, so other fields keep their values. The normalized result is
    // both saved and announced, while the controls go on showing what was entered.
    const auto store = [this] {
        settings::KeyboardScannerConfig c = settings::load_keyboard_scanner_config();
        c.enabled = keyboard_enabled_->isChecked();
        c.max_key_gap_ms = key_gap_->value();
        c.gs_substitute = gs_substitute_->text().toStdString();
        c = settings::normalized(c);
        try {
            settings::save_keyboard_scanner_config(c);
        } catch (const std::exception& e) {
            // A failed save is only logged; the signal below still goes out, so the change takes
            // effect now even though it was not stored.
            common::diag(common::Tag::Warn, std::string("Не удалось сохранить настройки сканера-клавиатуры: ") + e.what());
        }
        emit keyboardConfigChanged(c);
    };
    // Connected after the stored values are in the controls, otherwise filling them would already
    // save and announce a change.
    connect(keyboard_enabled_, &ToggleSwitch::toggled, this, store);
    connect(key_gap_, &QSpinBox::valueChanged, this, store);
    // editingFinished comes on Enter or when the field loses focus, so a half-typed substitute is
    // not stored.
    connect(gs_substitute_, &QLineEdit::editingFinished, this, store);
}

// Creates the controls, fills them from the selected port and rate, and connects their signals
// only afterwards, so that the filling does not count as a user's choice.
void ScannerDialog::build_full() {
    auto* body = new QVBoxLayout(findChild<QWidget*>("scanner_content"));
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(12);
    body->addWidget(dialog_text("Подключите сканер штрихкодов через COM-порт.", 12, eco::TEXT_SECONDARY, this));

    auto* port_row = new QHBoxLayout;
    port_row->setSpacing(6);
    port_row->addWidget(labelled_drop_down("COM-порт", FIELD_WIDTH, "scanner_port", this, &port_box_));
    port_box_->setEditable(true);
    // Without this Enter would add the typed text as an item with no key, and on_port_text would
    // then match it and read an empty port.
    port_box_->setInsertPolicy(QComboBox::NoInsert);
    port_box_->lineEdit()->setPlaceholderText("Выберите или введите порт");
    refresh_ = round_icon_button("refresh", "Обновить список портов", "scanner_refresh", 36, 22, eco::BRAND_PRIMARY, 20,
                                 this);
    port_row->addWidget(refresh_, 0, Qt::AlignBottom);
    port_row->addStretch();
    body->addLayout(port_row);
    fill_ports();

    body->addWidget(labelled_drop_down("Скорость (baud)", FIELD_WIDTH, "scanner_baud", this, &baud_box_));
    for (int rate : scanner::BAUDRATES) baud_box_->addItem(QString::number(rate), rate);
    // findText gives -1 for a rate that is not offered. The box then has no current item and shows
    // the stored rate as its placeholder.
    const int stored = baud_box_->findText(QString::number(selected_baudrate_));
    // A stored rate outside the offered ones is used as it is until another is picked.
    if (stored < 0) baud_box_->setPlaceholderText(QString::number(selected_baudrate_));
    baud_box_->setCurrentIndex(stored);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(10);
    test_ = outlined_button("Тест", "speed", color(eco::BRAND_PRIMARY), 8, eco::DIALOG_BTN_HEIGHT, this);
    test_->setObjectName("scanner_test");
    connect_ = filled_button("Подключить", "link", color(eco::BRAND_ACCENT), color(eco::BRAND_ACCENT_TEXT), 8,
                             eco::DIALOG_BTN_HEIGHT, this);
    connect_->setObjectName("scanner_connect");
    disconnect_ = outlined_button("Отключить", "link_off", color(eco::STATUS_ERROR), 8, eco::DIALOG_BTN_HEIGHT, this);
    disconnect_->setObjectName("scanner_disconnect");
    for (auto* b : {test_, connect_, disconnect_}) buttons->addWidget(b);
    buttons->addStretch();
    body->addLayout(buttons);

    status_ = status_box(this);
    body->addWidget(status_);
    body->addWidget(dialog_text("Большинство современных сканеров работают на 9600 baud, 8N1.\n"
                                "Если сканер виден как HID-клавиатура — нужен режим Virtual COM.",
                                11, eco::TEXT_MUTED, this, false, "scanner_hint"));

    connect(port_box_, &QComboBox::currentTextChanged, this, &ScannerDialog::on_port_text);
    // Must stay below setCurrentIndex: a change to -1 would reach on_baudrate_change and replace
    // the stored rate with the default.
    connect(baud_box_, &QComboBox::currentIndexChanged, this, &ScannerDialog::on_baudrate_change);
    connect(refresh_, &QPushButton::clicked, this, &ScannerDialog::refresh_ports);
    connect(test_, &QPushButton::clicked, this, &ScannerDialog::test_port);
    connect(connect_, &QPushButton::clicked, this, &ScannerDialog::do_connect);
    connect(disconnect_, &QPushButton::clicked, this, &ScannerDialog::do_disconnect);
    // Connected before the current state is read, so a change that happens in between is not
    // missed.
    connect(&station_, &ScanStation::listenerChanged, this, &ScannerDialog::follow_listener);

    // The current listener as it is now; later changes arrive as they happen.
    const auto current = station_.listener();
    // A listener that is present but Stopped counts as none: no status is shown and "Отключить"
    // stays grey.
    if (current && current->status() != scanner::ScannerStatus::Stopped)
        follow_listener(current->status(), QString::fromStdString(current->port()),
                        QString::fromStdString(current->last_error()));
    else
        update_buttons(false);
}

// The status line and the buttons follow the window's listener: connecting,
// connected, its error with the system's reason, disconnected.
void ScannerDialog::follow_listener(devices::scanner::ScannerStatus status, const QString& port, const QString& reason) {
    using S = scanner::ScannerStatus;
    switch (status) {
    case S::Connecting: set_status(QString("Подключение к %1…").arg(port), color(eco::STATUS_INFO)); break;
    case S::Connected: set_status(QString("Подключено: %1 ✓").arg(port), color(eco::STATUS_SUCCESS)); break;
    case S::Error:
        // The two-argument arg() fills both places in one pass, so a "%1" or "%2" inside the
        // port's name is not replaced by the reason.
        set_status(reason.isEmpty() ? QString("Ошибка (%1)").arg(port)
                                    : QString("Ошибка (%1): %2").arg(port, reason),
                   color(eco::STATUS_ERROR));
        break;
    case S::Stopped: set_status("Отключено", color(eco::TEXT_SECONDARY)); break;
    }
    // An error keeps the button enabled, because the listener is still current and can be stopped.
    update_buttons(status != S::Stopped);
}

// "Отключить" whenever a listener is current (connected, or trying to
// connect again); it goes grey when there is none.
void ScannerDialog::update_buttons(bool listening) {
    if (!disconnect_) return;
    disconnect_->setEnabled(listening);
}

// Lists the ports and selects `selected_port_` when it is among them; gives
// the number of ports found.
int ScannerDialog::fill_ports() {
    int found = 0;
    const auto options = make_port_options(&found);
    // Clearing and refilling change the box's text. Unblocked, on_port_text would overwrite
    // selected_port_ before it is read below.
    const QSignalBlocker quiet(port_box_);
    port_box_->clear();
    for (const auto& o : options) port_box_->addItem(o.text, o.key);
    const QString wanted = QString::fromStdString(selected_port_);
    // An empty choice is not looked up, because the "no ports" placeholder has an empty key too
    // and would be selected.
    const int index = wanted.isEmpty() ? -1 : port_box_->findData(wanted);
    // A port the system does not list (a /dev/serial/by-id/… name, a
    // pseudo-terminal, a stored port unplugged now) is typed in the box and
    // used as it is.
    port_box_->setCurrentIndex(index);
    if (index < 0) port_box_->setEditText(wanted);
    return found;
}

// isVisible() also needs the dialog itself to be on screen, so this is empty before it is shown,
// whatever the label holds.
QString ScannerDialog::status_text() const { return status_ && status_->isVisible() ? status_->text() : QString(); }

// The one way to the status line for every method here. Empty text clears it, and statusShown is
// emitted in that case as well.
void ScannerDialog::set_status(const QString& text, const QColor& colour) {
    if (!status_) return;
    show_status(status_, text, colour);
    emit statusShown(text, colour);
    update();
}

// Runs for each edit as well as for a pick from the list. "COM3 — USB Serial" matches an item and
// gives its key "COM3"; a typed " COM9 " matches none and is trimmed to "COM9".
void ScannerDialog::on_port_text(const QString& text) {
    // A listed port shows as "{port} — {description}": its key is the port.
    const int index = port_box_->findText(text);
    const QString port = index >= 0 ? port_box_->itemData(index).toString() : text.trimmed();
    // An edit that leaves the port the same, such as a trailing space, keeps the status line; a
    // real change clears it, as the message was about the former port.
    if (port.toStdString() == selected_port_) return;
    selected_port_ = port.toStdString();
    set_status({}, color(eco::TEXT_SECONDARY));
}

// No selection, or an item whose text is not a number, falls back to the default rate.
void ScannerDialog::on_baudrate_change(int index) {
    bool ok = false;
    const int rate = index >= 0 ? baud_box_->itemText(index).toInt(&ok) : 0;
    selected_baudrate_ = ok ? rate : scanner::DEFAULT_BAUDRATE;
}

// The port already chosen survives, typed ones included, because fill_ports puts it back. The
// number shown leaves out the placeholder.
void ScannerDialog::refresh_ports() {
    if (!port_box_) return;
    const int found = fill_ports();
    set_status("Обновлено: " + QString::fromStdString(std::string(common::plural(found, common::verbs::FOUND_LOWER))) +
                   " " + count_text(found, common::nouns::PORT),
               color(eco::TEXT_SECONDARY));
}

// One test at a time: testing_ makes further clicks do nothing until a result or a failure
// arrives, so both callbacks have to reset it.
void ScannerDialog::test_port() {
    if (!status_ || testing_) return;
    if (selected_port_.empty()) return set_status("Выберите порт", color(eco::STATUS_ERROR));
    testing_ = true;
    set_status(QString("Проверка %1…").arg(QString::fromStdString(selected_port_)), color(eco::TEXT_SECONDARY));
    tasks_.run<devices::ResultPair>(
        [test = port_test_, port = selected_port_, rate = selected_baudrate_] { return test(port, rate); },
        [this](const devices::ResultPair& r) {
            testing_ = false;
            set_status(QString::fromStdString(r.second), color(r.first ? eco::STATUS_SUCCESS : eco::STATUS_ERROR));
        },
        [this](const QString& reason) {
            testing_ = false;
            set_status("Ошибка: " + reason, color(eco::STATUS_ERROR));
        });
}

// The choice is saved before the attempt, so it is kept even if the port cannot be opened. Port
// and rate are copied first, and the same pair is saved, shown and passed to the station.
void ScannerDialog::do_connect() {
    if (!status_) return;
    if (selected_port_.empty()) return set_status("Выберите порт", color(eco::STATUS_ERROR));
    const std::string port = selected_port_;
    const int rate = selected_baudrate_;
    scanner::save_config({port, rate, true});
    set_status(QString("Подключение к %1 @ %2…").arg(QString::fromStdString(port)).arg(rate), color(eco::STATUS_INFO));
    connect_->setEnabled(false);  // until the old port is closed and the new listener started
    // `this` as the context drops the callback if the dialog is destroyed first, so connect_ is
    // not touched after its end. The callback means only that the listener was started; whether it
    // connected is told by follow_listener.
    station_.connect_scanner(port, rate, this, [this] { connect_->setEnabled(true); });
}

void ScannerDialog::do_disconnect() {
    if (!status_) return;
    // Stores what the boxes select now, which may differ from the port the running listener uses.
    scanner::save_config({selected_port_, selected_baudrate_, false});
    // The station queues its Stopped report before this callback, and both end in the same text
    // with the button grey, also when there was no listener to stop.
    station_.disconnect_scanner(this, [this] {
        set_status("Отключено", color(eco::TEXT_SECONDARY));
        update_buttons(false);
    });
}

void ScannerDialog::close_dialog() { close(); }

}  // namespace orvalis::ui

#include "ui/status_strip.hpp"

#include <QBoxLayout>
#include <QPushButton>

#include "common/diagnostics.hpp"
#include "devices/label_template.hpp"
#include "devices/scanner.hpp"
#include "ecosystem/ecosystem.hpp"
#include "telemetry/telemetry.hpp"
#include "ui/chrome.hpp"
#include "ui/print_chip.hpp"
#include "ui/print_dialog.hpp"
#include "ui/scan_station.hpp"
#include "ui/scanner_dialog.hpp"
#include "ui/status_chip.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;

StatusStrip::StatusStrip(Desktop& desktop, ScanStation& station, QWidget& window)
    : QObject(&window),
      desktop_(desktop),
      station_(station),
      window_(window),
      templates_dir_(QString::fromStdString(devices::user_templates_dir().string())) {
    scanner_chip_ = new StatusChip("🔌", "Сканер:", "не подключён", color(eco::TEXT_MUTED), StatusChip::Kind::Clickable,
                                   "Нажмите для настройки сканера", &window);
    scanner_chip_->setObjectName("scanner_chip");
    connect(scanner_chip_, &StatusChip::clicked, this, &StatusStrip::show_scanner_dialog);
    // Wired before the automatic connection at the end of the constructor, so that a status
    // emitted during that attempt already reaches the chip.
    connect(&station_, &ScanStation::scannerStatusChanged, scanner_chip_, &StatusChip::set_value);
    const settings::PrintConfig print_config = settings::load_print_config();
    station_.set_print_config(print_config);
    const auto print = format_print_value(print_config);
    print_chip_ = new StatusChip("🖨", "Печать дубля:", print.first, print.second, StatusChip::Kind::Clickable,
                                 "Нажмите для настройки печати дубля", &window);
    print_chip_->setObjectName("print_chip");
    connect(print_chip_, &StatusChip::clicked, this, &StatusStrip::show_print_dialog);
    codes_chip_ = new StatusChip("📊", "Всего распознано:", "0 кодов", color(eco::BRAND_ACCENT), StatusChip::Kind::Plain, {},
                                 &window);
    codes_chip_->setObjectName("codes_chip");
    // Replaces the placeholder "0 кодов" with the stored count; codes_chip_ has to exist by now,
    // because the refresh writes to it unconditionally.
    refresh_counter_chip();
    strip_ = build_status_strip(scanner_chip_, print_chip_, codes_chip_, &window);
    auto* journal = text_button("📜 Журнал", color(eco::BRAND_PRIMARY), strip_);
    journal->setObjectName("journal_button");
    journal->setToolTip("Что программа делала и что у неё не получилось");
    // The cast is unchecked: it relies on build_status_strip giving the strip a box layout, and a
    // strip with another kind of layout would break here.
    static_cast<QBoxLayout*>(strip_->layout())->addWidget(journal, 0, Qt::AlignVCenter);
    connect(journal, &QPushButton::clicked, this, &StatusStrip::journalRequested);
    // A scanner connected when the program last ran is connected again, as
    // "Подключить" would; the chip shows how it goes.
    const auto scanner_config = devices::scanner::load_config();
    // Both conditions are needed: the flag alone does not say where to connect, so an empty port
    // leaves the chip at "не подключён".
    if (scanner_config.auto_connect && !scanner_config.port.empty()) {
        common::diag(common::Tag::Scanner, "Подключение к " + scanner_config.port + " при запуске");
        station_.connect_scanner(scanner_config.port, scanner_config.baudrate);
    }
}

void StatusStrip::show_scanner_dialog() {
    if (scanner_dialog_ && scanner_dialog_->isVisible()) return scanner_dialog_->raise();
    scanner_dialog_ = new ScannerDialog(station_, &window_);
    scanner_dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(scanner_dialog_, &ScannerDialog::keyboardConfigChanged, this, &StatusStrip::keyboardConfigChanged);
    scanner_dialog_->open();
}

void StatusStrip::show_print_dialog() {
    if (print_dialog_ && print_dialog_->isVisible()) return print_dialog_->raise();
    // The templates folder is read at each opening, so a set_templates_dir call affects the next
    // dialog and not one already open.
    print_dialog_ = new PrintDialog(desktop_, templates_dir_.toStdString(), &window_);
    print_dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(print_dialog_, &PrintDialog::configSaved, this, &StatusStrip::on_print_config_saved);
    print_dialog_->open();
}

void StatusStrip::on_print_config_saved(const settings::PrintConfig& config) {
    station_.set_print_config(config);
    const auto [text, colour] = format_print_value(config);
    print_chip_->set_value(text, colour);
}

void StatusStrip::refresh_counter_chip() {
    // Stays 0 when the counter is absent, is not an integer or cannot be read; a failure is logged
    // and the chip still gets a valid text.
    long long n = 0;
    try {
        const auto counters = telemetry::get_counters();
        if (counters.contains("codes_recognized_total") && counters["codes_recognized_total"].is_number_integer())
            n = counters["codes_recognized_total"].get<long long>();
    } catch (const std::exception& e) {
        common::diag(common::Tag::Error, std::string("Не удалось прочитать счётчики: ") + e.what());
    }
    codes_chip_->set_value(count_text(n, common::nouns::CODE), color(eco::BRAND_ACCENT));
}

}  // namespace orvalis::ui

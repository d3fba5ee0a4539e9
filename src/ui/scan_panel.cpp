#include "ui/scan_panel.hpp"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include "analysis/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/russian.hpp"
#include "common/text_file.hpp"
#include "common/time_stamp.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/scan_station.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
using devices::ScanEntry;
using devices::ScannedCode;

namespace {

// The panel's lists keep the newest rows on top and at most this many: a
// long shift does not slow the window down (the export takes every scan).
constexpr int MAX_ROWS = 2000;

bool stored_flag(const char* key, bool otherwise) {
    try {
        const state::Json v = state::get(key);
        return v.is_boolean() ? v.get<bool>() : otherwise;
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось прочитать настройку панели сканирования: ") + e.what());
        return otherwise;
    }
}

void store_flag(const char* key, bool value) {
    try {
        state::set(key, value);
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось сохранить настройку панели сканирования: ") + e.what());
    }
}

QTableWidget* make_table(const QStringList& headers, const char* name, QWidget* parent) {
    auto* t = new QTableWidget(0, headers.size(), parent);
    t->setObjectName(name);
    t->setHorizontalHeaderLabels(headers);
    t->verticalHeader()->hide();
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setFocusPolicy(Qt::NoFocus);
    t->setWordWrap(false);
    t->setTextElideMode(Qt::ElideMiddle);
    t->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    t->horizontalHeader()->setSectionResizeMode(1, QHeaderView::Stretch);
    t->setMinimumHeight(150);
    t->setStyleSheet(QString("QTableWidget { background: %1; border: 1px solid %2; border-radius: 6px; font-size: 12px; }")
                         .arg(css(eco::SURFACE_CARD), css(eco::BORDER_MEDIUM)));
    return t;
}

// A new row on top, its cells in order; the oldest row goes past MAX_ROWS.
void add_row(QTableWidget* table, const QStringList& cells, const QColor& status_colour, int status_column) {
    table->insertRow(0);
    for (int i = 0; i < cells.size(); ++i) {
        auto* item = new QTableWidgetItem(cells[i]);
        if (i == 1) item->setFont(code_font(12));
        if (i == status_column) item->setForeground(status_colour);
        table->setItem(0, i, item);
    }
    if (table->rowCount() > MAX_ROWS) table->removeRow(table->rowCount() - 1);
}

// The large indicator: text and ground in these palette colours.
QString indicator_style(const char* text, const char* ground) {
    return QString("QLabel#scan_indicator { font-size: 22px; font-weight: 700; color: %1;"
                   " background: %2; border-radius: 10px; padding: 8px; }")
        .arg(css(text), css(ground));
}

const char* status_colour(devices::ScanStatus status) {
    switch (status) {
    case devices::ScanStatus::InBatch:
    case devices::ScanStatus::Marking: return eco::STATUS_SUCCESS;
    case devices::ScanStatus::NotInBatch:
    case devices::ScanStatus::Repeat: return eco::STATUS_WARNING;
    case devices::ScanStatus::NotMarkingCode: break;
    }
    return eco::STATUS_ERROR;
}

// «✅ Отправлено на «Q»», «❌ {reason}», «⛔ {reason}».
QString label_outcome(const ScannedCode& scanned) {
    if (scanned.printed() && scanned.ok) return "✅ " + QString::fromStdString(scanned.message);
    const char* mark = scanned.print == ScannedCode::Print::Refused ? "⛔ " : "❌ ";
    return mark + QString::fromStdString(scanned.message);
}

}  // namespace

ScanPanel::ScanPanel(ScanStation& station, Desktop& desktop, QWidget* parent)
    : QWidget(parent), station_(station), desktop_(desktop) {
    setObjectName("scan_panel");
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QString("#scan_panel { background: %1; border-radius: 12px; }").arg(css(eco::SURFACE_CARD)));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 10, 16, 10);
    column->setSpacing(8);

    // The title line stays when the panel is folded; the rest folds away.
    auto* top = new QHBoxLayout;
    top->setSpacing(10);
    top->addWidget(styled_label("Сканирование", QString("font-size: 15px; font-weight: 700; color: %1;").arg(css(eco::TEXT_PRIMARY)), this));
    counter_ = styled_label({}, QString("font-size: 13px; color: %1;").arg(css(eco::TEXT_SECONDARY)), this, "scan_counter");
    top->addWidget(counter_);
    top->addStretch();
    const auto small_button = [this](const QString& text, const char* name, const QString& tip) {
        auto* b = text_button(text, color(eco::BRAND_PRIMARY), this);
        b->setObjectName(name);
        b->setToolTip(tip);
        return b;
    };
    fold_ = small_button({}, "scan_fold", {});
    top->addWidget(fold_);
    column->addLayout(top);

    body_ = new QWidget(this);
    auto* b = new QVBoxLayout(body_);
    b->setContentsMargins(0, 0, 0, 0);
    b->setSpacing(8);
    auto* actions = new QHBoxLayout;
    actions->setSpacing(10);
    batch_ = styled_label({}, QString("font-size: 12px; color: %1;").arg(css(eco::TEXT_SECONDARY)), body_, "scan_batch");
    batch_->setWordWrap(true);
    actions->addWidget(batch_, 1);
    auto* load = small_button("Загрузить партию…", "scan_load_batch", "Коды партии из CSV-файла: скан проверяется по ним");
    auto* save = small_button("Экспорт CSV", "scan_export", "Сохранить список сканов в CSV");
    auto* clear = small_button("Очистить", "scan_clear", "Очистить список сканов (партия остаётся)");
    sound_ = small_button({}, "scan_sound", {});
    for (auto* button : {load, save, clear, sound_}) actions->addWidget(button);
    b->addLayout(actions);
    indicator_ = new QLabel("Ждём скан…", body_);
    indicator_->setObjectName("scan_indicator");
    indicator_->setAlignment(Qt::AlignCenter);
    indicator_->setWordWrap(true);
    indicator_->setMinimumHeight(64);
    indicator_->setStyleSheet(indicator_style(eco::TEXT_MUTED, eco::SURFACE_ELEVATED));
    // A long code must not widen the window: the indicator takes the width it is given.
    indicator_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    b->addWidget(indicator_);
    tabs_ = new QTabWidget(body_);
    tabs_->setObjectName("scan_tabs");
    scans_ = make_table({"Время", "Код", "Статус"}, "scan_table", tabs_);
    prints_ = make_table({"Время", "Код", "Принтер", "Итог", ""}, "print_table", tabs_);
    tabs_->addTab(scans_, "Сканы");
    tabs_->addTab(prints_, "Печать");
    b->addWidget(tabs_);
    column->addWidget(body_);

    connect(load, &QPushButton::clicked, this, &ScanPanel::load_batch);
    connect(save, &QPushButton::clicked, this, &ScanPanel::export_scans);
    connect(clear, &QPushButton::clicked, this, &ScanPanel::clear_scans);
    connect(sound_, &QPushButton::clicked, this, [this] {
        set_muted(!muted_);
        store_flag(SCAN_SOUND_MUTED_KEY, muted_);
    });
    connect(fold_, &QPushButton::clicked, this, [this] {
        set_folded(!folded_);
        store_flag(SCAN_PANEL_FOLDED_KEY, folded_);
    });
    connect(&station_, &ScanStation::scanChecked, this, &ScanPanel::show_scan);
    connect(&station_, &ScanStation::labelDone, this, &ScanPanel::show_label);

    set_muted(stored_flag(SCAN_SOUND_MUTED_KEY, false));
    // Folded until the first scan, unless the user unfolded it before.
    set_folded(stored_flag(SCAN_PANEL_FOLDED_KEY, true));
    update_counter();
}

void ScanPanel::set_folded(bool folded) {
    folded_ = folded;
    body_->setVisible(!folded);
    fold_->setText(folded ? "Развернуть ▾" : "Свернуть ▴");
    fold_->setToolTip(folded ? "Показать сканы и печать" : "Свернуть панель в одну строку");
}

void ScanPanel::set_muted(bool muted) {
    muted_ = muted;
    sound_->setText(muted ? "🔇 Звук" : "🔊 Звук");
    sound_->setToolTip(muted ? "Звук скана выключен: нажмите, чтобы включить" : "Звук скана включён: нажмите, чтобы выключить");
}

void ScanPanel::update_counter() {
    const ScanStation::BatchCount n = station_.batch_count();
    if (n.has_batch) {
        counter_->setText(QString("отсканировано %1 из %2").arg(qstr(common::number(static_cast<long long>(n.scanned))),
                                                                 qstr(common::number(static_cast<long long>(n.size)))));
        batch_->setText("Партия: " + qstr(n.source) + " — " + count_text(static_cast<long long>(n.size), common::nouns::CODE));
    } else {
        counter_->setText("отсканировано " + qstr(common::number(static_cast<long long>(n.scanned))));
        batch_->setText("Партия не загружена: сканы проверяются только на структуру кода и повторы");
    }
}

void ScanPanel::set_batch(const std::vector<std::string>& codes, const QString& source) {
    station_.set_batch(codes, source.toStdString());
    update_counter();
}

void ScanPanel::load_batch() {
    const std::optional<QString> chosen = desktop_.choose_open_file(window(), "Коды партии", "CSV (*.csv);;Все файлы (*)");
    if (!chosen) return;
    try {
        const std::string text = common::read_text_file(to_path(*chosen));
        const std::vector<std::string> codes = analysis::code_file_entries(text);
        if (codes.empty()) {
            emit snackRequested("В файле «" + QFileInfo(*chosen).fileName() + "» нет кодов", color(eco::STATUS_WARNING));
            return;
        }
        set_batch(codes, QFileInfo(*chosen).fileName());
        emit snackRequested("Партия загружена: " + count_text(static_cast<long long>(codes.size()), common::nouns::CODE),
                            color(eco::STATUS_SUCCESS));
    } catch (const std::exception& e) {
        emit snackRequested("Партия не загружена: " + QString::fromStdString(e.what()), color(eco::STATUS_ERROR));
    }
}

void ScanPanel::export_scans() {
    const std::vector<ScanEntry> entries = station_.scans();
    if (entries.empty()) {
        emit snackRequested("Список сканов пуст", color(eco::STATUS_WARNING));
        return;
    }
    const QString proposed = QDir::home().filePath(
        QString::fromStdString("сканы_" + common::local_time_stamp("%Y%m%d_%H%M%S") + ".csv"));
    const std::optional<QString> chosen = desktop_.choose_save_file(window(), "Экспорт сканов", proposed, "CSV (*.csv)");
    if (!chosen) return;
    try {
        common::write_file_atomic(to_path(*chosen), devices::scans_csv(entries));
        emit snackRequested("✓ Сохранено: " + count_text(static_cast<long long>(entries.size()), common::nouns::SCAN) +
                                " в " + QFileInfo(*chosen).fileName(),
                            color(eco::STATUS_SUCCESS));
    } catch (const std::exception& e) {
        emit snackRequested("Список сканов не сохранён: " + QString::fromStdString(e.what()), color(eco::STATUS_ERROR));
    }
}

void ScanPanel::clear_scans() {
    station_.clear_scans();
    scans_->setRowCount(0);
    indicator_->setText("Ждём скан…");
    indicator_->setStyleSheet(indicator_style(eco::TEXT_MUTED, eco::SURFACE_ELEVATED));
    update_counter();
}

void ScanPanel::show_scan(const ScanEntry& entry) {
    const QString words = QString::fromStdString(devices::status_words(entry));
    const char* colour = status_colour(entry.status);
    indicator_->setText(words + "\n" + shown_code(entry.code).left(48));
    indicator_->setStyleSheet(indicator_style(shade::WHITE, colour));
    add_row(scans_, {QString::fromStdString(entry.time), shown_code(entry.code), words}, color(colour), 2);
    update_counter();
    if (folded_) set_folded(false);
    tabs_->setCurrentWidget(scans_);
    if (!muted_) desktop_.play_scan_sound(devices::scan_ok(entry.status));
}

void ScanPanel::show_label(const ScannedCode& scanned) {
    const bool ok = scanned.printed() && scanned.ok;
    add_row(prints_,
            {QString::fromStdString(scanned.time), shown_code(scanned.code), QString::fromStdString(scanned.printer),
             label_outcome(scanned)},
            color(ok ? eco::STATUS_SUCCESS : eco::STATUS_ERROR), 3);
    auto* again = text_button("Повторить", color(eco::BRAND_PRIMARY), prints_);
    again->setObjectName("print_again");
    again->setToolTip("Напечатать эту этикетку ещё раз");
    connect(again, &QPushButton::clicked, this,
            [this, code = scanned.code, printer = scanned.printer] { station_.reprint(code, printer); });
    prints_->setCellWidget(0, 4, again);
}

}  // namespace orvalis::ui

#include "ui/results_view.hpp"

#include <QFile>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <system_error>

#include "common/files.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace fs = std::filesystem;
namespace eco = ecosystem;
using analysis::CodeRow;
using analysis::CodeStatus;

namespace {

const char* const SNACK_ERROR = "#FF3B30";
const char* const SNACK_WARNING = "#FF9500";
const char* const SNACK_SUCCESS = "#34C759";

QString status_colour(CodeStatus s) {
    switch (s) {
        case CodeStatus::Error: return "#FF3B30";
        case CodeStatus::Duplicate: return "#FF9500";
        case CodeStatus::Valid: return "#34C759";
    }
    return "#34C759";
}

// A plain-text label in `colour` at `pixel_size` (never read as rich text:
// codes may hold '<' and '&').
QLabel* text_label(const QString& text, const QString& colour, int pixel_size, QWidget* parent = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setTextFormat(Qt::PlainText);
    QFont f = l->font();
    f.setPixelSize(pixel_size);
    l->setFont(f);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    return l;
}

QToolButton* icon_button(const QString& ligature, const QString& tooltip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(ligature);
    b->setFont(icon_font(22));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("QToolButton { color: %1; background: transparent; border: none; padding: 2px; }"
                             "QToolButton:hover { background: %2; border-radius: 4px; }"
                             "QToolButton:disabled { color: #C8CDD3; }")
                         .arg(eco::TEXT_PRIMARY, eco::SURFACE_STATUS));
    return b;
}

// Removes every widget from `layout`; they are deleted on the next pass of
// the event loop, so a handler of one of them may still be running.
void clear_layout(QVBoxLayout* layout) {
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        }
        delete item;
    }
}

// The file-system form of a path given as text.
fs::path to_path(const QString& text) { return fs::path(QFile::encodeName(text).toStdString()); }

std::string filter_word(const std::string& type) {
    if (type == "all") return "все";
    if (type == "duplicates") return "дубли";
    if (type == "valid") return "ok";
    return type;
}

}  // namespace

ResultsView::ResultsView(QWidget* window) : QObject(window) {
    stats_text = text_label("", "#666666", 12, window);
    stats_text->setObjectName("stats_text");

    search_field = new QLineEdit(window);
    search_field->setObjectName("search_field");
    search_field->setPlaceholderText(QString::fromUtf8("🔍 Поиск по кодам..."));
    search_field->setFixedHeight(40);
    search_field->setStyleSheet(
        "QLineEdit { border: 1px solid #DDDDDD; border-radius: 4px; padding: 0 10px; background: #FFFFFF; }"
        "QLineEdit:focus { border: 1px solid #007AFF; }");

    suggestions_container = new QFrame(window);
    suggestions_container->setObjectName("suggestions_container");
    suggestions_container->setStyleSheet("QFrame#suggestions_container { background: #FFFFFF; border-radius: 4px; }");
    auto* shadow = new QGraphicsDropShadowEffect(suggestions_container);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 0x20));
    suggestions_container->setGraphicsEffect(shadow);
    suggestions_layout_ = new QVBoxLayout(suggestions_container);
    suggestions_layout_->setContentsMargins(4, 4, 4, 4);
    suggestions_layout_->setSpacing(2);
    suggestions_container->hide();

    filter_chips = new QWidget(window);
    filter_chips->setObjectName("filter_chips");
    const int h = eco::BTN_SMALL_HEIGHT;
    filter_all = filled_button(QString::fromUtf8("Все"), "select_all", color(eco::SURFACE_STATUS),
                               color(eco::TEXT_PRIMARY), 8, h, filter_chips);
    filter_duplicates = filled_button(QString::fromUtf8("Дубли"), "content_copy", color(eco::STATUS_WARNING_LIGHT),
                                      color("#8B6914"), 8, h, filter_chips);
    filter_valid = filled_button("OK", "check_circle_outline", color(eco::STATUS_SUCCESS_LIGHT),
                                 color(eco::STATUS_SUCCESS), 8, h, filter_chips);
    btn_export = outlined_button(QString::fromUtf8("Экспорт"), "download", color(eco::BRAND_ACCENT), 8, h, filter_chips);
    auto* chips_row = new QHBoxLayout(filter_chips);
    chips_row->setContentsMargins(0, 0, 0, 0);
    chips_row->setSpacing(8);
    for (QPushButton* b : {filter_all, filter_duplicates, filter_valid, btn_export}) chips_row->addWidget(b);
    chips_row->addStretch();

    codes_list = new QScrollArea(window);
    codes_list->setObjectName("codes_list");
    codes_list->setWidgetResizable(true);
    codes_list->setFrameShape(QFrame::NoFrame);
    codes_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list_content = new QWidget;
    list_content->setObjectName("codes_list_content");
    list_layout_ = new QVBoxLayout(list_content);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    list_layout_->setAlignment(Qt::AlignTop);
    codes_list->setWidget(list_content);

    pager = new QWidget(window);
    pager->setObjectName("pager");
    btn_page_prev = icon_button("chevron_left", QString::fromUtf8("Предыдущая страница"), pager);
    btn_page_next = icon_button("chevron_right", QString::fromUtf8("Следующая страница"), pager);
    page_label = text_label("", eco::TEXT_SECONDARY, 12, pager);
    page_label->setObjectName("page_label");
    auto* pager_row = new QHBoxLayout(pager);
    pager_row->setContentsMargins(0, 4, 0, 4);
    pager_row->setSpacing(8);
    pager_row->addStretch();
    pager_row->addWidget(btn_page_prev);
    pager_row->addWidget(page_label);
    pager_row->addWidget(btn_page_next);
    pager_row->addStretch();
    pager->hide();

    connect(search_field, &QLineEdit::textChanged, this, [this] { update_search_suggestions(); });
    connect(filter_all, &QPushButton::clicked, this, [this] { set_filter("all"); });
    connect(filter_duplicates, &QPushButton::clicked, this, [this] { set_filter("duplicates"); });
    connect(filter_valid, &QPushButton::clicked, this, [this] { set_filter("valid"); });
    connect(btn_export, &QPushButton::clicked, this, [this] { export_filtered_results(); });
    connect(btn_page_prev, &QToolButton::clicked, this, [this] { go_page(-1); });
    connect(btn_page_next, &QToolButton::clicked, this, [this] { go_page(+1); });
}

// ---- the codes list ---------------------------------------------------------

void ResultsView::clear_list() { clear_layout(list_layout_); }

void ResultsView::add_to_list(QWidget* w) { list_layout_->addWidget(w); }

int ResultsView::list_count() const { return list_layout_->count(); }

QWidget* ResultsView::list_item(int i) const {
    QLayoutItem* item = i >= 0 && i < list_layout_->count() ? list_layout_->itemAt(i) : nullptr;
    return item ? item->widget() : nullptr;
}

QWidget* ResultsView::code_row(const CodeRow& row) {
    auto* box = new QFrame;
    box->setObjectName("code_row");
    box->setStyleSheet("QFrame#code_row { background: #F9F9F9; border: none; }");
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    std::string text = std::string(analysis::status_icon(row.status)) + " " + std::string(row.code);
    if (row.count > 1) text += " (" + std::to_string(row.count) + "x)";
    auto* label = new QLabel(qstr(text), box);
    label->setObjectName("code_text");
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    QFont f("Courier");
    f.setStyleHint(QFont::Monospace);  // Linux has no Courier: a monospace face stands in
    f.setPixelSize(12);
    f.setWeight(row.status == CodeStatus::Valid ? QFont::Normal : QFont::Medium);
    label->setFont(f);
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(status_colour(row.status)));
    label->setContentsMargins(10, 6, 10, 6);
    column->addWidget(label);

    auto* divider = new QFrame(box);
    divider->setObjectName("divider");
    divider->setFixedHeight(1);
    divider->setStyleSheet("QFrame#divider { background: #EEEEEE; border: none; }");
    column->addWidget(divider);
    return box;
}

// ---- handlers ---------------------------------------------------------------

void ResultsView::update_search_results(bool live, bool keep_page) {
    if (!code_filter_) return;
    const analysis::CodeFilter& filter = *code_filter_;
    search_query = search_field->text().toStdString();
    const analysis::StatsByType stats = filter.get_stats_by_type();
    const auto code_count = static_cast<std::size_t>(stats.total);

    std::vector<CodeRow> shown;
    if (live) {
        shown = filter.latest(MAX_VISIBLE_CODES);
        page_state = {0, 1, static_cast<int>(stats.total)};
    } else {
        if (!cache_.valid || cache_.filter != &filter || cache_.query != search_query || cache_.type != filter_type ||
            cache_.count != code_count) {
            cache_.results = filter.search(search_query, filter_type);
            cache_.filter = &filter;
            cache_.owner = code_filter_;
            cache_.query = search_query;
            cache_.type = filter_type;
            cache_.count = code_count;
            cache_.valid = true;
        }
        const int total = static_cast<int>(cache_.results.size());
        const int pages = std::max(1, (total + MAX_VISIBLE_CODES - 1) / MAX_VISIBLE_CODES);
        const int index = std::clamp(keep_page ? page_state.index : 0, 0, pages - 1);
        page_state = {index, pages, total};
        const auto from = cache_.results.begin() + std::min<std::ptrdiff_t>(index * MAX_VISIBLE_CODES, total);
        const auto to = cache_.results.begin() + std::min<std::ptrdiff_t>(index * MAX_VISIBLE_CODES + MAX_VISIBLE_CODES, total);
        shown.assign(from, to);
    }

    clear_list();
    if (shown.empty()) {
        auto* none = text_label(QString::fromUtf8("Ничего не найдено"), "#999999", 12);
        none->setObjectName("empty_text");
        none->setContentsMargins(10, 10, 10, 10);
        add_to_list(none);
    } else {
        for (const CodeRow& row : shown) add_to_list(code_row(row));
        if (live && page_state.total > MAX_VISIBLE_CODES) {
            auto* notice = new QFrame;
            notice->setObjectName("notice");
            notice->setStyleSheet(QString("QFrame#notice { background: %1; border-radius: 6px; }").arg(eco::SURFACE_ELEVATED));
            auto* box = new QVBoxLayout(notice);
            box->setContentsMargins(12, 10, 12, 10);
            auto* text = text_label(QString::fromUtf8("Идёт обработка: показаны последние %1 из %2 кодов, новые сверху. "
                                                      "Полный список с постраничным просмотром появится по завершении.")
                                        .arg(MAX_VISIBLE_CODES)
                                        .arg(page_state.total),
                                    eco::TEXT_SECONDARY, 12, notice);
            text->setObjectName("notice_text");
            QFont f = text->font();
            f.setItalic(true);
            text->setFont(f);
            text->setWordWrap(true);
            box->addWidget(text);
            add_to_list(notice);
        }
    }

    const bool paged = !live && page_state.pages > 1;
    if (paged) {
        const int first = page_state.index * MAX_VISIBLE_CODES + 1;
        const int last = std::min(first + MAX_VISIBLE_CODES - 1, page_state.total);
        page_label->setText(QString::fromUtf8("%1–%2 из %3 · стр. %4 из %5")
                                .arg(first)
                                .arg(last)
                                .arg(page_state.total)
                                .arg(page_state.index + 1)
                                .arg(page_state.pages));
        btn_page_prev->setEnabled(page_state.index > 0);
        btn_page_next->setEnabled(page_state.index < page_state.pages - 1);
    }
    pager->setVisible(paged);

    stats_text->setText(QString::fromUtf8("✓ %1 | ⚠️ %2 / %3").arg(stats.valid).arg(stats.duplicate).arg(stats.total));

    if (safe_update) {
        safe_update();
    } else if (auto* w = qobject_cast<QWidget*>(parent())) {
        w->update();
    }
}

void ResultsView::update_search_suggestions() {
    if (!code_filter_) return;
    const QString text = search_field->text();
    const std::vector<std::string> suggestions =
        code_filter_->get_autocomplete_suggestions(text.toStdString(), filter_type, 8);
    clear_layout(suggestions_layout_);
    if (!suggestions.empty() && text.toUcs4().size() >= 2) {
        for (const std::string& s : suggestions) {
            const QString suggestion = qstr(s);
            auto* row = new QPushButton(suggestion, suggestions_container);
            row->setObjectName("suggestion");
            row->setCursor(Qt::PointingHandCursor);
            QFont f = row->font();
            f.setPixelSize(11);
            row->setFont(f);
            row->setStyleSheet("QPushButton#suggestion { background: #F5F5F5; color: #333333; border: none;"
                               " border-radius: 2px; padding: 5px 8px; text-align: left; }"
                               "QPushButton#suggestion:hover { background: #EBEBEB; }");
            connect(row, &QPushButton::clicked, this, [this, suggestion] { apply_search(suggestion); });
            suggestions_layout_->addWidget(row);
        }
        suggestions_container->show();
    } else {
        suggestions_container->hide();
    }
    update_search_results();
}

void ResultsView::set_filter(const std::string& type) {
    filter_type = type;
    update_search_suggestions();
}

void ResultsView::apply_search(const QString& suggestion) {
    std::string text = suggestion.toStdString();
    for (const std::string prefix : {"✓ ", "❌ ", "⚠️ "}) {
        for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    }
    {
        // Setting the field is not the user typing: no suggestion refresh.
        const QSignalBlocker quiet(search_field);
        search_field->setText(qstr(common::trim(text)));
    }
    update_search_results();
    suggestions_container->hide();
    if (safe_update) safe_update();
}

void ResultsView::go_page(int delta) {
    page_state.index = std::clamp(page_state.index + delta, 0, std::max(0, page_state.pages - 1));
    update_search_results(false, true);
}

void ResultsView::export_filtered_results() {
    auto snack = [this](const QString& text, const char* background) {
        if (show_snack) show_snack(text, color(background));
    };
    if (!code_filter_) {
        snack(QString::fromUtf8("Сначала загрузите файл и примените фильтр"), SNACK_ERROR);
        return;
    }
    const std::vector<CodeRow> rows = code_filter_->search(search_field->text().toStdString(), filter_type);
    if (rows.empty()) {
        snack(QString::fromUtf8("Нет результатов для экспорта"), SNACK_WARNING);
        return;
    }
    try {
        const analysis::CodeAnalyzer* analyzer = code_filter_->analyzer();
        std::string data;
        for (const CodeRow& row : rows) {
            if (row.status == CodeStatus::Valid) {
                data.append(row.code).append("\n");
                continue;
            }
            std::string files;
            if (analyzer) {
                if (const auto it = analyzer->code_sources.find(std::string(row.code)); it != analyzer->code_sources.end()) {
                    for (std::size_t i = 0; i < it->second.size(); ++i) files += (i ? ";" : "") + it->second[i];
                }
            }
            data.append(row.status == CodeStatus::Duplicate ? "Дубликат" : "Ошибка")
                .append(",")
                .append(std::to_string(row.count))
                .append(",")
                .append(files)
                .append(",")
                .append(row.code)
                .append("\n");
        }

        const fs::path folder = exports_base.isEmpty() || exports_base == "." ? fs::path("exports")
                                                                               : to_path(exports_base) / "exports";
        std::error_code ec;
        fs::create_directory(folder, ec);  // one level; an existing folder is reused
        if (ec) throw std::runtime_error("Не удалось создать папку " + folder.string() + ": " + ec.message());

        const std::string stem = "export_" + filter_word(filter_type) + "_" + common::local_time_stamp("%Y%m%d_%H%M%S");
        const fs::path path = common::write_new_file(data, [&](int k) {
            return folder / (k == 0 ? stem + ".csv" : stem + "_" + std::to_string(k + 1) + ".csv");
        });
        std::cout << "[EXPORT] Результаты экспортированы: " << path.string() << std::endl;
        snack(QString::fromUtf8("✓ Экспортировано %1 кодов в %2")
                  .arg(rows.size())
                  .arg(QFile::decodeName(path.filename().string().c_str())),
              SNACK_SUCCESS);
    } catch (const std::exception& e) {
        std::cout << "[ERROR] Ошибка при экспорте: " << e.what() << std::endl;
        snack(QString::fromUtf8("Ошибка: ") + QString::fromUtf8(e.what()), SNACK_ERROR);
    }
}

}  // namespace orvalis::ui

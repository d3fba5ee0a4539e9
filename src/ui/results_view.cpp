/*
 * Builds two panels, one with the search field, suggestions, filter chips and figures, the other
 * with the codes list and its pager, and keeps them in step with an analyzer's results.
 * set_results wraps the analyzer in a CodeFilter, and until that exists the search, export and
 * print handlers have nothing to work on. Typing or choosing a filter goes through
 * update_search_suggestions, which ends in update_search_results; that one rebuilds the rows,
 * pager and figures and then emits refreshed. Paging reuses the cached search, while export and
 * print search again and take the rows of all pages. The export's last folder and format are kept
 * in the state store between uses.
 */
#include "ui/results_view.hpp"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStandardPaths>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "analysis/code_export.hpp"
#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/time_stamp.hpp"
#include "common/utf8.hpp"
#include "ecosystem/ecosystem.hpp"
#include "state/state.hpp"
#include "ui/desktop.hpp"
#include "ui/chrome.hpp"
#include "ui/icon_button.hpp"
#include "ui/style.hpp"

namespace orvalis::ui {
namespace fs = std::filesystem;
namespace eco = ecosystem;
using analysis::CodeRow;
using analysis::CodeStatus;
using analysis::FilterType;

namespace {

// The switch has no default, so compilers that check enum switches can point here when a status is
// added; the last return only serves values outside the enum.
QString status_colour(CodeStatus s) {
    switch (s) {
        case CodeStatus::Error: return shade::FAILURE;
        case CodeStatus::Duplicate: return shade::CAUTION;
        case CodeStatus::Valid: return shade::SUCCESS;
    }
    return shade::SUCCESS;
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

// The text is the name of a glyph, which the icon font draws as a picture; in an ordinary font the
// button would show the word itself, such as chevron_left.
QToolButton* icon_button(const QString& ligature, const QString& tooltip, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(ligature);
    b->setFont(icon_font(22));
    b->setToolTip(tooltip);
    b->setAutoRaise(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet(QString("QToolButton { color: %1; background: transparent; border: none; padding: 2px; }"
                             "QToolButton:hover { background: %2; border-radius: 4px; }"
                             "QToolButton:disabled { color: %3; }")
                         .arg(eco::TEXT_PRIMARY, eco::SURFACE_STATUS, shade::DISABLED_ICON));
    return b;
}

// The filter's word in an export's file name.
std::string filter_word(FilterType type) {
    // Errors leaves the switch and takes the name from analysis::filter_type_name, as would a type
    // added later without a word of its own.
    switch (type) {
        case FilterType::All: return "все";
        case FilterType::Duplicates: return "дубли";
        case FilterType::Valid: return "ok";
        case FilterType::Shared: return "общие";
        case FilterType::Errors: break;
    }
    return std::string(analysis::filter_type_name(type));
}

// The export's formats, in the order of analysis::ExportFormat.
QStringList export_formats() {
    // The position in this list is what the save dialog takes and returns as a number, cast to
    // ExportFormat. A new format therefore needs its place here and wider 0 to 2 clamps in
    // load_export_place and export_filtered_results.
    return {QString::fromUtf8("CSV для Excel, разделитель «;» (*.csv)"), QString::fromUtf8("CSV, разделитель «,» (*.csv)"),
            QString::fromUtf8("Книга Excel (*.xlsx)")};
}

// Both CSV formats share one suffix, so a file's name alone does not tell its separator; the
// format has to be carried beside the path.
QString export_suffix(analysis::ExportFormat format) { return format == analysis::ExportFormat::Xlsx ? "xlsx" : "csv"; }

// Where and how the last export was written, kept in the store.
struct ExportPlace {
    QString folder;
    analysis::ExportFormat format = analysis::ExportFormat::CsvSemicolon;
};
constexpr const char* EXPORT_PLACE_KEY = "ExportPlace";

// Each field is checked and read on its own, so a missing or wrongly typed one leaves that field's
// default and does not spoil the other. A failing store is logged and the defaults are used, so an
// export can still go ahead.
ExportPlace load_export_place() {
    ExportPlace place;
    try {
        const state::Json v = state::get(EXPORT_PLACE_KEY);
        if (v.is_object() && v.contains("folder") && v["folder"].is_string())
            place.folder = QString::fromStdString(v["folder"].get<std::string>());
        // The number is clamped before the cast because the store may hold one that is no
        // ExportFormat: 7 becomes 2, -1 becomes 0.
        if (v.is_object() && v.contains("format") && v["format"].is_number_integer())
            place.format = static_cast<analysis::ExportFormat>(std::clamp(v["format"].get<int>(), 0, 2));
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось прочитать место экспорта: ") + e.what());
    }
    // The stored folder may have been deleted or its drive removed since the last export. The
    // documents folder is tried next, and the home folder if that one is missing too.
    if (place.folder.isEmpty() || !QFileInfo(place.folder).isDir()) {
        place.folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (place.folder.isEmpty() || !QFileInfo(place.folder).isDir()) place.folder = QDir::homePath();
    }
    return place;
}

// Called after the export file has been written, so a failure here is only logged and does not
// turn a finished export into an error.
void save_export_place(const ExportPlace& place) {
    try {
        // The format is stored as its number: reordering ExportFormat would give a different
        // meaning to places already stored.
        state::set(EXPORT_PLACE_KEY,
                   state::Json{{"folder", place.folder.toStdString()}, {"format", static_cast<int>(place.format)}});
    } catch (const std::exception& e) {
        common::diag(common::Tag::Warn, std::string("Не удалось сохранить место экспорта: ") + e.what());
    }
}

}  // namespace

// The panels are children of the window but are not placed in a layout here. The parameter
// `window` is reused below as the parent for new controls, while window_ keeps the real window for
// repaints and for the save dialog.
ResultsView::ResultsView(QWidget* window, Desktop& desktop) : QObject(window), window_(window), desktop_(desktop) {
    search_panel_ = new QWidget(window);
    search_panel_->setObjectName("search_panel");
    auto* search_column = new QVBoxLayout(search_panel_);
    search_column->setContentsMargins(0, 0, 0, 0);
    search_column->setSpacing(8);
    list_panel_ = new QWidget(window);
    list_panel_->setObjectName("list_panel");
    auto* list_column = new QVBoxLayout(list_panel_);
    list_column->setContentsMargins(0, 0, 0, 0);
    list_column->setSpacing(0);
    window = search_panel_;  // the controls below live in the search panel

    stats_text = text_label("", shade::SECONDARY, 12, window);
    stats_text->setObjectName("stats_text");

    search_field = new QLineEdit(window);
    search_field->setObjectName("search_field");
    search_field->setPlaceholderText(QString::fromUtf8("🔍 Поиск по кодам..."));
    search_field->setFixedHeight(40);
    search_field->setStyleSheet(QString("QLineEdit { border: 1px solid %1; border-radius: 4px; padding: 0 10px;"
                                        " background: %2; }"
                                        "QLineEdit:focus { border: 1px solid %3; }")
                                    .arg(shade::FIELD_BORDER, shade::WHITE, shade::LINK));
    search_field->setEnabled(false);  // until a run has results

    suggestions_container = new QFrame(window);
    suggestions_container->setObjectName("suggestions_container");
    suggestions_container->setStyleSheet(
        QString("QFrame#suggestions_container { background: %1; border-radius: 4px; }").arg(shade::WHITE));
    auto* shadow = new QGraphicsDropShadowEffect(suggestions_container);
    shadow->setBlurRadius(4);
    shadow->setOffset(0, 1);
    shadow->setColor(QColor(0, 0, 0, 0x20));
    // The container takes ownership of the effect, so it needs no deletion of its own.
    suggestions_container->setGraphicsEffect(shadow);
    suggestions_layout_ = new QVBoxLayout(suggestions_container);
    suggestions_layout_->setContentsMargins(4, 4, 4, 4);
    suggestions_layout_->setSpacing(2);
    // Stays hidden until update_search_suggestions has something to offer.
    suggestions_container->hide();

    filter_chips = new QWidget(window);
    filter_chips->setObjectName("filter_chips");
    const int h = eco::BTN_SMALL_HEIGHT;
    filter_all = filled_button(QString::fromUtf8("Все"), "select_all", color(eco::SURFACE_STATUS),
                               color(eco::TEXT_PRIMARY), 8, h, filter_chips);
    filter_duplicates = filled_button(QString::fromUtf8("Дубли"), "content_copy", color(eco::STATUS_WARNING_LIGHT),
                                      color(shade::DUPLICATE_FILTER_TEXT), 8, h, filter_chips);
    filter_valid = filled_button("OK", "check_circle_outline", color(eco::STATUS_SUCCESS_LIGHT),
                                 color(eco::STATUS_SUCCESS), 8, h, filter_chips);
    filter_errors = filled_button(QString::fromUtf8("Ошибки"), "error_outline", color(shade::ERROR_FILTER_BACKGROUND),
                                  color(eco::STATUS_ERROR), 8, h, filter_chips);
    filter_errors->setToolTip(QString::fromUtf8("Коды, структура которых не совпадает со структурой кода маркировки"));
    btn_export = outlined_button(QString::fromUtf8("Экспорт"), "download", color(eco::BRAND_ACCENT), 8, h, filter_chips);
    btn_print_labels =
        outlined_button(QString::fromUtf8("Печать этикеток…"), "print", color(eco::BRAND_PRIMARY), 8, h, filter_chips);
    btn_print_labels->setObjectName("btn_print_labels");
    btn_print_labels->setToolTip(QString::fromUtf8("Напечатать этикетки кодов, которые сейчас в списке (все страницы)"));
    auto* chips_row = new QHBoxLayout(filter_chips);
    chips_row->setContentsMargins(0, 0, 0, 0);
    chips_row->setSpacing(8);
    filter_all->setObjectName("filter_all");
    filter_duplicates->setObjectName("filter_duplicates");
    filter_valid->setObjectName("filter_valid");
    filter_errors->setObjectName("filter_errors");
    btn_export->setObjectName("btn_export");
    // This order is the chips' order from left to right; the order in which they were created has
    // no effect on it.
    for (QPushButton* b : {filter_all, filter_duplicates, filter_valid, filter_errors, btn_export, btn_print_labels})
        chips_row->addWidget(b);
    // The chip of the filter in force is framed: «Ничего не найдено» under a
    // search otherwise gives no reason when a filter hides the codes.
    for (QPushButton* b : {filter_all, filter_duplicates, filter_valid, filter_errors}) b->setCheckable(true);
    // Set by hand because set_filter, which otherwise moves the frame, has not run yet.
    filter_all->setChecked(true);
    chips_row->addStretch();

    // The casts give the braced list a single element type, without which the loop would not
    // compile. The order is the order from top to bottom in the panel.
    for (QWidget* w : {static_cast<QWidget*>(stats_text), static_cast<QWidget*>(search_field), suggestions_container,
                       filter_chips})
        search_column->addWidget(w);

    window = list_panel_;  // the list and the pager live in the list panel
    codes_list = new QScrollArea(window);
    codes_list->setObjectName("codes_list");
    // The content follows the width of the view, so the word-wrapped lines under a code wrap anew
    // when the window is resized.
    codes_list->setWidgetResizable(true);
    codes_list->setFrameShape(QFrame::NoFrame);
    codes_list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* list_content = new QWidget;
    list_content->setObjectName("codes_list_content");
    list_layout_ = new QVBoxLayout(list_content);
    list_layout_->setContentsMargins(0, 0, 0, 0);
    list_layout_->setSpacing(0);
    // Without this a handful of rows would be spread over the whole height of the list instead of
    // staying together at the top.
    list_layout_->setAlignment(Qt::AlignTop);
    // The scroll area takes ownership of the content, which was created without a parent.
    codes_list->setWidget(list_content);
    // As tall as MIN_LIST_ROWS rows of a code of one line.
    const std::unique_ptr<QWidget> sample(code_row({"0", 1, CodeStatus::Valid}));
    // Applies the style and fonts before measuring, since a widget that was never shown may
    // otherwise give another height. code_filter_ is still null here, so the sample has neither a
    // reason line nor a files line; the unique_ptr deletes it when the constructor ends.
    sample->ensurePolished();
    codes_list->setMinimumHeight(MIN_LIST_ROWS * sample->sizeHint().height());

    pager = new QWidget(window);
    pager->setObjectName("pager");
    btn_page_prev = icon_button("chevron_left", QString::fromUtf8("Предыдущая страница"), pager);
    btn_page_next = icon_button("chevron_right", QString::fromUtf8("Следующая страница"), pager);
    btn_page_prev->setObjectName("btn_page_prev");
    btn_page_next->setObjectName("btn_page_next");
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
    // The stretch gives the list all the spare height, and the pager keeps its natural one.
    list_column->addWidget(codes_list, 1);
    list_column->addWidget(pager);

    // textChanged also fires when the program sets the text, which is why apply_search blocks the
    // field's signals.
    connect(search_field, &QLineEdit::textChanged, this, [this] { update_search_suggestions(); });
    connect(filter_all, &QPushButton::clicked, this, [this] { set_filter(FilterType::All); });
    connect(filter_duplicates, &QPushButton::clicked, this, [this] { set_filter(FilterType::Duplicates); });
    connect(filter_valid, &QPushButton::clicked, this, [this] { set_filter(FilterType::Valid); });
    connect(filter_errors, &QPushButton::clicked, this, [this] { set_filter(FilterType::Errors); });
    connect(btn_export, &QPushButton::clicked, this, [this] { export_filtered_results(); });
    connect(btn_print_labels, &QPushButton::clicked, this, [this] { print_filtered_results(); });
    connect(btn_page_prev, &QToolButton::clicked, this, [this] { go_page(-1); });
    connect(btn_page_next, &QToolButton::clicked, this, [this] { go_page(+1); });
}

// ---- the codes list ---------------------------------------------------------

void ResultsView::clear_list() { clear_layout(list_layout_); }

void ResultsView::add_to_list(QWidget* w) { list_layout_->addWidget(w); }

// ---- the run's results ------------------------------------------------------

void ResultsView::set_results(std::shared_ptr<const analysis::CodeAnalyzer> results) {
    // Null results mean that there is nothing to show, and everything is emptied.
    if (!results) return clear_results();
    // A new filter object also makes the cached search stale, since the cache compares the
    // filter's pointer. Nothing is redrawn here; show_results does that.
    code_filter_ = std::make_shared<const analysis::CodeFilter>(std::move(results));
    search_field->setEnabled(true);
}

// With null results the panels have already been cleared by set_results, and the refresh returns
// at once for want of a filter.
void ResultsView::show_results(std::shared_ptr<const analysis::CodeAnalyzer> results, bool live) {
    set_results(std::move(results));
    update_search_results(live);
}

// The text in the search field and the chosen filter are kept, so the next results open under
// them. refreshed is not emitted.
void ResultsView::clear_results() {
    code_filter_.reset();
    cache_ = {};
    page_state_ = {};
    clear_list();
    clear_layout(suggestions_layout_);
    suggestions_container->hide();
    pager->hide();
    stats_text->clear();
    search_field->setEnabled(false);
}

// Returns a row without a parent, so the caller must take it over: the list's layout does, and the
// constructor's sample is held by a unique_ptr. The reason and files lines depend on code_filter_,
// which may be null.
QWidget* ResultsView::code_row(const CodeRow& row) {
    auto* box = new QFrame;
    box->setObjectName("code_row");
    // The selector names the object because QLabel is itself a QFrame: a bare QFrame rule would
    // reach the labels inside the row as well.
    box->setStyleSheet(QString("QFrame#code_row { background: %1; border: none; }").arg(shade::ROW_BACKGROUND));
    auto* column = new QVBoxLayout(box);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    std::string text = std::string(analysis::status_icon(row.status)) + " " + std::string(row.code);
    // A code read three times ends in \" (3x)\"; one read once has no count.
    if (row.count > 1) text += " (" + std::to_string(row.count) + "x)";
    auto* label = new QLabel(qstr(text), box);
    label->setObjectName("code_text");
    label->setTextFormat(Qt::PlainText);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setCursor(Qt::IBeamCursor);
    QFont f = code_font(12);
    f.setWeight(row.status == CodeStatus::Valid ? QFont::Normal : QFont::Medium);
    label->setFont(f);
    label->setStyleSheet(QString("color: %1; background: transparent;").arg(status_colour(row.status)));
    label->setContentsMargins(10, 6, 10, 6);
    column->addWidget(label);
    // A code that is not a marking code says why, on a muted line under it.
    if (const std::string_view reason = code_filter_ ? code_filter_->error_reason(row.code) : std::string_view();
        !reason.empty()) {
        const QString why = qstr(std::string(reason));
        label->setToolTip(why);
        // The label gives up its bottom margin and the reason line has one instead, so the two
        // read as one block. The files line below does the same.
        label->setContentsMargins(10, 6, 10, 0);
        auto* reason_line = new QLabel(why, box);
        reason_line->setObjectName("code_reason");
        reason_line->setTextFormat(Qt::PlainText);
        reason_line->setWordWrap(true);
        reason_line->setToolTip(why);
        reason_line->setStyleSheet(QString("color: %1; background: transparent; font-size: 11px;").arg(shade::SECONDARY));
        reason_line->setContentsMargins(28, 0, 10, 6);
        column->addWidget(reason_line);
    }

    // Under the filter of codes read from several files: which files.
    if (filter_type_ == FilterType::Shared && code_filter_) {
        QStringList files;
        for (const std::string& f : code_filter_->sources_of(row.code)) files << qstr(f);
        auto* files_line = new QLabel("в файлах: " + files.join(", "), box);
        files_line->setObjectName("code_files");
        files_line->setTextFormat(Qt::PlainText);
        files_line->setWordWrap(true);
        files_line->setStyleSheet(QString("color: %1; background: transparent; font-size: 11px;").arg(shade::SECONDARY));
        files_line->setContentsMargins(28, 0, 10, 6);
        label->setContentsMargins(10, 6, 10, 0);
        column->addWidget(files_line);
    }

    auto* divider = new QFrame(box);
    divider->setObjectName("divider");
    divider->setFixedHeight(1);
    divider->setStyleSheet(QString("QFrame#divider { background: %1; border: none; }").arg(shade::DIVIDER));
    column->addWidget(divider);
    return box;
}

// ---- handlers ---------------------------------------------------------------

void ResultsView::update_search_results(bool live, bool keep_page) {
    // Without results there is nothing to refresh, and refreshed is not emitted either.
    if (!code_filter_) return;
    const analysis::CodeFilter& filter = *code_filter_;
    search_query_ = search_field->text().toStdString();
    const analysis::StatsByType stats = filter.get_stats_by_type();
    // Part of the cache's key: if the analyzer behind the same filter has gained codes, the
    // pointer, query and type still match, and only the total shows that the cached rows are old.
    const auto code_count = static_cast<std::size_t>(stats.total);

    std::vector<CodeRow> shown;
    // While a run goes on, the newest codes are shown whatever the search text or filter says. The
    // cache is left alone, and the page state is a single page, with the total of all codes rather
    // than of those shown.
    if (live) {
        shown = filter.latest(MAX_VISIBLE_CODES);
        page_state_ = {0, 1, static_cast<int>(stats.total)};
    } else {
        // Turning a page changes none of these values, so it slices the stored rows without
        // searching again.
        if (!cache_.valid || cache_.filter != code_filter_ || cache_.query != search_query_ || cache_.type != filter_type_ ||
            cache_.count != code_count) {
            cache_.results = filter.search(search_query_, filter_type_);
            // Holding the filter itself keeps it alive as long as its rows are cached, so a new
            // filter cannot appear at the same address and be taken for the old one.
            cache_.filter = code_filter_;
            cache_.query = search_query_;
            cache_.type = filter_type_;
            cache_.count = code_count;
            cache_.valid = true;
        }
        const int total = static_cast<int>(cache_.results.size());
        // Rounds up, with at least one page. Were MAX_VISIBLE_CODES 100, 250 rows would give (250
        // + 99) / 100 = 3 pages, and no rows would give 0, raised to 1.
        const int pages = std::max(1, (total + MAX_VISIBLE_CODES - 1) / MAX_VISIBLE_CODES);
        // The kept page is clamped because the rows may have become fewer since it was shown.
        // Without keep_page the list starts again at the first page.
        const int index = std::clamp(keep_page ? page_state_.index : 0, 0, pages - 1);
        page_state_ = {index, pages, total};
        // Both ends are held to the total so that the iterators stay within the rows: with 100 a
        // page and 250 rows, index 2 takes rows 200 up to 250, not 300.
        const auto from = cache_.results.begin() + std::min<std::ptrdiff_t>(index * MAX_VISIBLE_CODES, total);
        const auto to = cache_.results.begin() + std::min<std::ptrdiff_t>(index * MAX_VISIBLE_CODES + MAX_VISIBLE_CODES, total);
        shown.assign(from, to);
    }

    clear_list();
    if (shown.empty()) {
        auto* none = text_label(QString::fromUtf8("Ничего не найдено"), shade::FAINT, 12);
        none->setObjectName("empty_text");
        none->setContentsMargins(10, 10, 10, 10);
        add_to_list(none);
    } else {
        for (const CodeRow& row : shown) add_to_list(code_row(row));
        // Added after the rows, so it stands at the end of the list, and only when some codes are
        // left out.
        if (live && page_state_.total > MAX_VISIBLE_CODES) {
            auto* notice = new QFrame;
            notice->setObjectName("notice");
            notice->setStyleSheet(QString("QFrame#notice { background: %1; border-radius: 6px; }").arg(eco::SURFACE_ELEVATED));
            auto* box = new QVBoxLayout(notice);
            box->setContentsMargins(12, 10, 12, 10);
            auto* text = text_label(QString::fromUtf8("Идёт обработка: показаны последние %1 из %2, новые сверху. "
                                                      "Полный список с постраничным просмотром появится по завершении.")
                                        .arg(format_count(MAX_VISIBLE_CODES))
                                        .arg(count_text(page_state_.total, common::nouns::CODE_OF)),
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

    const bool paged = !live && page_state_.pages > 1;
    if (paged) {
        // The label counts from one while the index counts from zero: with 100 a page, index 2 of
        // 250 rows gives first 201 and last min(300, 250) = 250, on page 3 of 3.
        const int first = page_state_.index * MAX_VISIBLE_CODES + 1;
        const int last = std::min(first + MAX_VISIBLE_CODES - 1, page_state_.total);
        page_label->setText(QString::fromUtf8("%1–%2 из %3 · стр. %4 из %5")
                                .arg(format_count(first))
                                .arg(format_count(last))
                                .arg(format_count(page_state_.total))
                                .arg(format_count(page_state_.index + 1))
                                .arg(format_count(page_state_.pages)));
        btn_page_prev->setEnabled(page_state_.index > 0);
        btn_page_next->setEnabled(page_state_.index < page_state_.pages - 1);
    }
    pager->setVisible(paged);

    // These figures cover the whole result set and do not shrink with the search or the filter.
    // Errors are named only when there are some.
    QString figures = QString::fromUtf8("✓ %1 | ⚠️ %2").arg(format_count(stats.valid), format_count(stats.duplicate));
    if (stats.error > 0) figures += QString::fromUtf8(" | ❌ %1").arg(format_count(stats.error));
    stats_text->setText(figures + QString::fromUtf8(" / %1").arg(format_count(stats.total)));

    window_->update();
    // Comes last, so that receivers find the list, pager and figures already up to date. The page
    // index sent counts from zero.
    emit refreshed(page_state_.index, page_state_.pages, page_state_.total);
}

void ResultsView::update_search_suggestions() {
    if (!code_filter_) return;
    const QString text = search_field->text();
    const std::vector<std::string> suggestions =
        code_filter_->get_autocomplete_suggestions(text.toStdString(), filter_type_, 8);
    clear_layout(suggestions_layout_);
    // Characters are counted as code points, so a symbol that takes two UTF-16 units still counts
    // as one. Below two characters the suggestions stay hidden, but the list is searched all the
    // same.
    if (!suggestions.empty() && text.toUcs4().size() >= 2) {
        for (const std::string& s : suggestions) {
            const QString suggestion = qstr(s);
            // A button takes "&" for the mark of its shortcut key: doubled,
            // a code's "&" is shown as it is.
            auto* row = new QPushButton(QString(suggestion).replace('&', "&&"), suggestions_container);
            row->setObjectName("suggestion");
            row->setCursor(Qt::PointingHandCursor);
            QFont f = row->font();
            f.setPixelSize(11);
            row->setFont(f);
            row->setStyleSheet(QString("QPushButton#suggestion { background: %1; color: %2; border: none;"
                                       " border-radius: 2px; padding: 5px 8px; text-align: left; }"
                                       "QPushButton#suggestion:hover { background: %3; }")
                                   .arg(shade::SUGGESTION_BACKGROUND, shade::NEUTRAL,
                                        color(shade::SUGGESTION_BACKGROUND).darker(105).name()));
            // The suggestion is captured by value since the click comes long after this loop, and
            // it is the code itself, without the doubled \"&\" of the button's text.
            connect(row, &QPushButton::clicked, this, [this, suggestion] { apply_search(suggestion); });
            suggestions_layout_->addWidget(row);
        }
        suggestions_container->show();
    } else {
        suggestions_container->hide();
    }
    // Done whether or not suggestions are shown: typing and filter changes reach the list only
    // through this call.
    update_search_results();
}

// The type is stored first because the suggestions and the search both read it. Setting all four
// chips also keeps the active one framed when it is clicked again, as the click itself has just
// unchecked it. Shared has no chip, so under it none is framed. setChecked does not emit clicked,
// so this does not call itself.
void ResultsView::set_filter(FilterType type) {
    filter_type_ = type;
    filter_all->setChecked(type == FilterType::All);
    filter_duplicates->setChecked(type == FilterType::Duplicates);
    filter_valid->setChecked(type == FilterType::Valid);
    filter_errors->setChecked(type == FilterType::Errors);
    emit filterChanged(qstr(analysis::filter_type_name(type)));
    update_search_suggestions();
}

void ResultsView::apply_search(const QString& suggestion) {
    std::string text = suggestion.toStdString();
    // Each status icon with its space is removed wherever it stands, not only at the start, so \"✓
    // 0104\" is searched as \"0104\".
    for (const std::string prefix : {"✓ ", "❌ ", "⚠️ "}) {
        for (std::size_t at; (at = text.find(prefix)) != std::string::npos;) text.erase(at, prefix.size());
    }
    {
        // Setting the field is not the user typing: no suggestion refresh.
        const QSignalBlocker quiet(search_field);
        search_field->setText(qstr(common::trim(text)));
    }
    // With the field's signals blocked, the list has to be refreshed by hand. The unblocked route
    // would also rebuild the suggestion rows, the clicked button among them, during its own click.
    update_search_results();
    suggestions_container->hide();
    window_->update();
}

// The max keeps the upper bound from falling below zero when there are no pages, as std::clamp
// requires. update_search_results clamps once more against the fresh page count, and keep_page
// stops it from returning to the first page.
void ResultsView::go_page(int delta) {
    page_state_.index = std::clamp(page_state_.index + delta, 0, std::max(0, page_state_.pages - 1));
    update_search_results(false, true);
}

void ResultsView::print_filtered_results() {
    if (!code_filter_) {
        emit snackRequested(QString::fromUtf8("Сначала загрузите файл"), color(shade::FAILURE));
        return;
    }
    // Searches with the field's current text rather than taking the visible rows, so codes on
    // other pages are included.
    const std::vector<CodeRow> rows = code_filter_->search(search_field->text().toStdString(), filter_type_);
    if (rows.empty()) {
        emit snackRequested(QString::fromUtf8("Нет кодов для печати"), color(shade::CAUTION));
        return;
    }
    std::vector<std::string> codes;
    codes.reserve(rows.size());
    for (const CodeRow& row : rows) codes.emplace_back(row.code);
    emit printLabelsRequested(codes);
}

// Searches, asks for a place, writes, and only then remembers that place. Success and failure are
// reported by exportFinished and exportFailed; leaving early for want of results or rows only
// shows a snack.
void ResultsView::export_filtered_results() {
    auto snack = [this](const QString& text, const char* background) { emit snackRequested(text, color(background)); };
    if (!code_filter_) {
        snack(QString::fromUtf8("Сначала загрузите файл и примените фильтр"), shade::FAILURE);
        return;
    }
    const std::vector<CodeRow> rows = code_filter_->search(search_field->text().toStdString(), filter_type_);
    if (rows.empty()) {
        snack(QString::fromUtf8("Нет результатов для экспорта"), shade::CAUTION);
        return;
    }
    const ExportPlace last = load_export_place();
    // Under the duplicates filter the name is \"коды_дубли_\" followed by the local date and time
    // and the last format's suffix. The time keeps successive exports from being offered the same
    // name.
    const QString proposed = QDir(last.folder).filePath(
        QString::fromStdString("коды_" + filter_word(filter_type_) + "_" + common::local_time_stamp("%Y%m%d_%H%M%S") + ".") +
        export_suffix(last.format));
    const std::optional<SaveChoice> choice =
        desktop_.choose_save_format(window_, "Экспорт кодов", proposed, export_formats(), static_cast<int>(last.format));
    // The dialog was cancelled: no message, and the remembered place stays as it was.
    if (!choice) return;
    const auto format = static_cast<analysis::ExportFormat>(std::clamp(choice->format, 0, 2));
    QString chosen = choice->path;
    // The suffix follows the chosen format, whatever the typed name says: \"a.XLSX\" is left alone
    // for a workbook, but \"a.csv\" becomes \"a.csv.xlsx\".
    if (!chosen.endsWith("." + export_suffix(format), Qt::CaseInsensitive)) chosen += "." + export_suffix(format);
    const fs::path path = to_path(chosen);
    try {
        // Any failure while the rows are prepared or written is logged, shown and signalled, and
        // the return below leaves the remembered place unchanged.
        analysis::write_export(path, analysis::export_rows(code_filter_->analyzer(), rows), format);
    } catch (const std::exception& e) {
        common::diag(common::Tag::Error, std::string("Ошибка при экспорте: ") + e.what());
        snack(QString::fromUtf8("Ошибка: ") + QString::fromUtf8(e.what()), shade::FAILURE);
        emit exportFailed(QString::fromUtf8(e.what()));
        return;
    }
    save_export_place({QFileInfo(chosen).absolutePath(), format});
    common::diag(common::Tag::Export, "Результаты экспортированы: " + path.string());
    emit exportFinished(chosen, static_cast<int>(rows.size()));
}

}  // namespace orvalis::ui

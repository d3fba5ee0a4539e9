/*
 * Turns the summaries of extractions and comparisons into styled labels, links and buttons. The
 * text comes ready from the runs functions; here each line gets its look by role and, where there
 * is something to open, a widget beside it. An extraction's lines replace the old ones, then the
 * lines of its files and short pages are appended, and short_files_ keeps what the links open
 * later. A comparison puts only its first line here and sends its figures and report button to the
 * results view. Links carry an index or a copied path, because the summary may be gone when they
 * are clicked.
 */
#include "ui/result_lines_view.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "common/diagnostics.hpp"
#include "ecosystem/ecosystem.hpp"
#include "ui/chrome.hpp"
#include "ui/desktop.hpp"
#include "ui/icon_button.hpp"
#include "ui/results_view.hpp"
#include "ui/style.hpp"
#include "ui/unread_pages_viewer.hpp"

namespace orvalis::ui {
namespace eco = orvalis::ecosystem;
using runs::LineRole;

namespace {

QString file_name(const std::string& path) { return QFileInfo(QString::fromStdString(path)).fileName(); }

// How the window shows a result line of each role.
struct Look {
    // In pixels: it goes into a style sheet's font-size.
    int size;
    const char* colour;
    bool bold;
};

// `large` changes the size only for Success, Partial and Warning; the other roles have one fixed
// size.
Look look_of(const runs::ResultLine& line) {
    switch (line.role) {
        case LineRole::Success: return {line.large ? 16 : 14, shade::SUCCESS, true};
        case LineRole::Partial: return {line.large ? 16 : 14, shade::CAUTION, true};
        case LineRole::Detail: return {12, shade::SECONDARY, false};
        case LineRole::Notice: return {12, eco::STATUS_WARNING, false};
        case LineRole::Warning: return {line.large ? 16 : 14, shade::FAILURE, false};
        case LineRole::Error: return {14, shade::FAILURE, false};
        case LineRole::Caution: return {14, shade::CAUTION, false};
        case LineRole::Progress: return {13, shade::SECONDARY, false};
    }
    // Reached only by a role that no case above names.
    return {14, shade::NEUTRAL, false};
}

// The comparison's figures stand in the codes list, larger than result lines.
Look figure_look(const runs::ResultLine& line) {
    // Size is tested before role, so a large Caution line gets the neutral colour, not the caution
    // one.
    if (line.large) return {27, shade::NEUTRAL, true};
    if (line.role == LineRole::Caution) return {14, shade::CAUTION, true};
    return {14, shade::NEUTRAL, false};
}

}  // namespace

ResultLinesView::ResultLinesView(Desktop& desktop, ResultsView& results, QWidget* parent)
    : QWidget(parent), desktop_(desktop), results_(results), lines_(new QVBoxLayout(this)) {
    setObjectName("result_container");
    lines_->setContentsMargins(0, 0, 0, 0);
    lines_->setSpacing(4);
}

void ResultLinesView::clear() { clear_layout(lines_); }

QLabel* ResultLinesView::add_line(const QString& text, int size, const QString& colour, bool bold) {
    auto* l = new QLabel(text, this);
    l->setObjectName("result_line");
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Each arg() fills the lowest marker still left, so the calls must stay in the order size,
    // colour, weight.
    l->setStyleSheet(QString("font-size: %1px; color: %2; %3").arg(size).arg(colour).arg(bold ? "font-weight: bold;" : ""));
    lines_->addWidget(l);
    return l;
}

void ResultLinesView::show_only_line(const QString& text, int size, const QString& colour, bool bold) {
    clear();
    add_line(text, size, colour, bold);
}

void ResultLinesView::show_lines(const std::vector<runs::ResultLine>& lines) { show_lines_with(lines, {}); }

// Replaces all lines. `beside` is asked once per line, in order, and may return nullptr for a line
// that stands alone.
void ResultLinesView::show_lines_with(const std::vector<runs::ResultLine>& lines, const Beside& beside) {
    clear();
    for (const auto& line : lines) {
        const Look look = look_of(line);
        QLabel* label = add_line(QString::fromStdString(line.text), look.size, look.colour, look.bold);
        // show_lines passes an empty function, and calling that would throw, hence the test first.
        if (QWidget* extra = beside ? beside(line) : nullptr) add_line_row(label, extra);
    }
}

// Puts `beside` at the end of the line `line` (the last one added).
void ResultLinesView::add_line_row(QLabel* line, QWidget* beside) {
    auto* row = new QWidget(this);
    row->setObjectName("result_row");
    auto* h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    h->setSpacing(6);
    // add_line has already put the label into the column, so it is taken out before it goes into
    // the row. The row is then appended at the end, which is the label's old place only while the
    // label was the last one added.
    lines_->removeWidget(line);
    line->setParent(row);
    // The label takes all the spare width, and the widget beside it keeps its own width and stays
    // level with the first line when the text wraps.
    h->addWidget(line, 1);
    beside->setParent(row);
    h->addWidget(beside, 0, Qt::AlignTop);
    lines_->addWidget(row);
    // Moved widgets are hidden until shown; a layout would only show them
    // on a later turn of the event loop.
    line->show();
    beside->show();
    if (isVisible()) row->show();
}

// The order matters: show_lines_with clears the view, so the file lines, the short-pages links and
// the folder button have to be added after it.
bool ResultLinesView::show_extraction(const runs::ExtractionSummary& s) {
    const auto lines = runs::summary_lines(s, runs::Face::Window);
    const bool marked = s.kind == runs::RunKind::Pdf && !s.files.empty() && !s.files.front().short_page_marks.empty();
    const bool shared = s.kind == runs::RunKind::Folder && s.stats.shared_codes > 0 && s.results;
    // `first` lives in the closure, which is why the lambda is mutable: exchange yields true for
    // the first line and false for every later one. This works because show_lines_with calls the
    // same function object throughout; a fresh copy for each line would make every line the
    // headline.
    show_lines_with(lines, [this, marked, shared, first = true](const runs::ResultLine& line) mutable -> QWidget* {
        const bool headline = std::exchange(first, false);
        if (headline && shared) return shared_codes_link();
        // short_files_ is filled only further down, by add_short_pages_links. Index 0 can be given
        // out already because the link looks it up when clicked.
        return marked && line.role == LineRole::Notice ? short_pages_link(0) : nullptr;
    });
    add_file_lines(s);
    add_short_pages_links(s);
    // A partial run's codes are listed and its CSV shown like a complete one's.
    const bool listed = !lines.empty() && (lines.front().role == LineRole::Success ||
                                           (lines.front().role == LineRole::Partial && s.results));
    if (s.kind == runs::RunKind::Pdf && listed) add_open_folder_button(s.files.front().csv_path);
    return listed;
}

// ---- a folder run's files ------------------------------------------------------------------------

QWidget* ResultLinesView::shared_codes_link() {
    auto* link = text_button("Показать", color(shade::LINK));
    link->setObjectName("show_shared");
    link->setToolTip("Показать коды, прочитанные из нескольких файлов, и в каких файлах каждый");
    connect(link, &QPushButton::clicked, this, [this] { results_.set_filter(analysis::FilterType::Shared); });
    return link;
}

// One line per file that gave codes, with a link that opens its CSV; a long
// run names the first MAX_FILE_LINES and counts the rest.
void ResultLinesView::add_file_lines(const runs::ExtractionSummary& s) {
    const auto files = runs::folder_file_lines(s);
    // With 15 files, 12 get a line and the closing line counts the other 3; with exactly 12 there
    // is no closing line.
    for (std::size_t i = 0; i < files.size() && i < MAX_FILE_LINES; ++i) {
        const Look look = look_of(files[i].line);
        QLabel* label = add_line(QString::fromStdString(files[i].line.text), look.size, look.colour, look.bold);
        auto* open = text_button("📄 " + file_name(files[i].csv), color(shade::LINK));
        open->setObjectName("open_csv");
        open->setToolTip("Открыть CSV этого файла");
        // The path is captured by value because `files` is gone by the time of a click.
        connect(open, &QPushButton::clicked, this, [this, csv = QString::fromStdString(files[i].csv)] {
            QString err;
            if (!desktop_.open_path(csv, &err))
                common::diag(common::Tag::Error, "Не удалось открыть " + csv.toStdString() + ": " + err.toStdString());
        });
        add_line_row(label, open);
    }
    if (files.size() > MAX_FILE_LINES)
        add_line("и ещё " + count_text(static_cast<long long>(files.size() - MAX_FILE_LINES), common::nouns::FILE) +
                     " с кодами — их CSV рядом с ними",
                 12, shade::SECONDARY);
}

// ---- short pages ---------------------------------------------------------------------------------

QWidget* ResultLinesView::short_pages_link(std::size_t file) {
    auto* link = text_button("Показать", color(shade::LINK));
    link->setObjectName("show_unread");
    link->setToolTip("Открыть эти страницы с отмеченными кодами");
    connect(link, &QPushButton::clicked, this, [this, file] { show_short_pages(file); });
    return link;
}

// A PDF run puts its link at the end of the short-pages notice; a folder run
// names each file with short pages on a line of its own, with its link.
void ResultLinesView::add_short_pages_links(const runs::ExtractionSummary& s) {
    // Needed for a PDF run too, although it adds no lines here: the link that show_extraction
    // placed finds its file in this list.
    short_files_.clear();
    for (const auto& f : s.files)
        if (!f.short_page_marks.empty()) short_files_.push_back(f);
    if (s.kind != runs::RunKind::Folder) return;
    // The index counts files with short pages, not all files of the run: if the first of three has
    // none, the second gets link 0 and the third link 1.
    for (std::size_t i = 0; i < short_files_.size(); ++i) {
        const runs::ResultLine line = runs::short_pages_file_line(short_files_[i]);
        const Look look = look_of(line);
        QLabel* label = add_line(QString::fromStdString(line.text), look.size, look.colour, look.bold);
        add_line_row(label, short_pages_link(i));
    }
}

void ResultLinesView::begin_run() {
    short_files_.clear();
    // The search goes through nested children, so it also finds links inside result rows. They are
    // hidden, not deleted, since their lines stay until the next ones replace them; with
    // short_files_ empty, a click would do nothing.
    for (auto* link : findChildren<QPushButton*>("show_unread")) link->hide();
    folder_files_with_codes_ = 0;
    folder_codes_ = 0;
}

// The totals are kept in members because each call replaces the line before: files with 40 and
// then 25 codes end as one line for 2 files and 65 codes. begin_run sets both back to zero.
void ResultLinesView::show_folder_file_done(std::size_t codes) {
    ++folder_files_with_codes_;
    folder_codes_ += static_cast<long long>(codes);
    show_lines({runs::folder_progress_line(folder_files_with_codes_, folder_codes_)});
}

void ResultLinesView::show_short_pages(std::size_t file) {
    // Guards against a link whose index no longer fits the list, for example after begin_run has
    // emptied it.
    if (file >= short_files_.size()) return;
    const auto& f = short_files_[file];
    const QString pdf = QString::fromStdString(f.pdf);
    // viewer_ is a QPointer and turns null once the viewer is deleted, so viewer_pdf_ means
    // something only while this test holds. The same PDF brings the open window forward; another
    // one replaces it.
    if (viewer_) {
        if (viewer_pdf_ == pdf) {
            viewer_->raise();
            viewer_->activateWindow();
            return;
        }
        viewer_->close();  // deletes itself
    }
    viewer_ = new UnreadPagesViewer(pdf, f.short_page_marks, desktop_, window());
    viewer_pdf_ = pdf;
    viewer_->show();
}

void ResultLinesView::add_open_folder_button(const std::string& csv) {
    auto* open = text_button("📁 " + file_name(csv), color(shade::LINK), this);
    open->setObjectName("open_folder");
    // The button names the CSV but opens its directory: absolutePath() leaves the file name off.
    const QString folder = QFileInfo(QString::fromStdString(csv)).absolutePath();
    connect(open, &QPushButton::clicked, this, [this, folder] {
        QString err;
        if (!desktop_.open_path(folder, &err)) common::diag(common::Tag::None, "Ошибка открытия папки: " + err.toStdString());
    });
    lines_->addWidget(open, 0, Qt::AlignLeft);
}

// ---- comparison ----------------------------------------------------------------------------------

void ResultLinesView::add_figure(const QString& text, int size, const QString& colour, bool bold) {
    auto* l = new QLabel(text);
    l->setObjectName("figure");
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    l->setStyleSheet(
        QString("font-size: %1px; color: %2; %3 padding: 3px 0;").arg(size).arg(colour).arg(bold ? "font-weight: bold;" : ""));
    results_.add_to_list(l);
}

void ResultLinesView::show_comparison(const runs::ComparisonSummary& summary) {
    const auto lines = runs::comparison_lines(summary);
    // Leaves before anything is cleared, so with no lines both this view and the codes list keep
    // what they show.
    if (lines.empty()) return;
    clear();
    const Look head = look_of(lines.front());
    add_line(QString::fromStdString(lines.front().text), head.size, head.colour, head.bold);
    // Has to come before the first add_figure, which appends to this same list.
    results_.clear_list();
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const Look look = figure_look(lines[i]);
        add_figure(QString::fromStdString(lines[i].text), look.size, look.colour, look.bold);
    }
    auto* divider = new QWidget;
    divider->setFixedHeight(12);
    divider->setStyleSheet(QString("border-bottom: 1px solid %1;").arg(shade::DIVIDER));
    results_.add_to_list(divider);
    add_figure("Файл отчета:", 11, shade::SECONDARY, false);
    const QString report = QString::fromStdString(summary.result.report_path);
    if (report.isEmpty()) {
        // Nothing to name or open: the reason instead.
        add_figure(QString::fromStdString("❌ Отчет не создан: " + summary.result.report_error), 11, shade::FAILURE, true);
        // Leaves out the file name, the open button and the log entry about a saved report.
        return;
    }
    add_figure(file_name(summary.result.report_path), 11, shade::LINK, true);
    auto* open = filled_button("📄 Открыть отчет", {}, color(shade::LINK), color(shade::WHITE), 8, 40);
    open->setObjectName("open_report");
    open->setFixedWidth(180);
    connect(open, &QPushButton::clicked, this, [this, report] {
        QString err;
        if (!desktop_.open_path(report, &err)) common::diag(common::Tag::Error, "Ошибка при открытии отчета: " + err.toStdString());
    });
    results_.add_to_list(open);
    common::diag(common::Tag::Csv, "Отчет сохранен: " + summary.result.report_path);
}

}  // namespace orvalis::ui

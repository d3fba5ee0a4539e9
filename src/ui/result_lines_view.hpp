// The result lines under the window's hint: the summary of the last run or
// comparison as runs::ResultLine words it, each role with its own look; the
// «Показать» links of files with short pages (they open the viewer), the
// button that opens a PDF's folder, and a comparison's figures with
// «Открыть отчет» in the codes list.
#pragma once

#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "runs/result_lines.hpp"
#include "runs/runs.hpp"

class QLabel;
class QVBoxLayout;

namespace orvalis::ui {

class Desktop;
class ResultsView;
class UnreadPagesViewer;

class ResultLinesView : public QWidget {
    Q_OBJECT
public:
    // A folder run names at most this many files on lines of their own.
    static constexpr std::size_t MAX_FILE_LINES = 12;

    // `desktop` opens folders and reports; `results` holds a comparison's
    // figures. Both must outlive the view.
    ResultLinesView(Desktop& desktop, ResultsView& results, QWidget* parent = nullptr);

    void clear();
    void show_only_line(const QString& text, int size, const QString& colour, bool bold = false);
    void show_lines(const std::vector<runs::ResultLine>& lines);
    // A finished extraction's lines with their links and, for a PDF that
    // gave codes, the button of its folder. True when its codes are to be listed
    // (it succeeded, or stopped or read damaged pages after finding some).
    bool show_extraction(const runs::ExtractionSummary& s);
    // A new run begins: the last run's short-pages links go (an open viewer
    // may stay) and a folder run's count starts again.
    void begin_run();
    // A folder run's file with codes has ended: the running count of files and codes.
    void show_folder_file_done(std::size_t codes);
    // The comparison's first line here, its figures and report in the codes list.
    void show_comparison(const runs::ComparisonSummary& summary);

private:
    using Beside = std::function<QWidget*(const runs::ResultLine&)>;
    void show_lines_with(const std::vector<runs::ResultLine>& lines, const Beside& beside);
    QLabel* add_line(const QString& text, int size, const QString& colour, bool bold = false);
    void add_line_row(QLabel* line, QWidget* beside);
    QWidget* short_pages_link(std::size_t file);
    QWidget* shared_codes_link();
    void add_file_lines(const runs::ExtractionSummary& s);
    void add_short_pages_links(const runs::ExtractionSummary& s);
    void show_short_pages(std::size_t file);
    void add_open_folder_button(const std::string& csv);
    void add_figure(const QString& text, int size, const QString& colour, bool bold);

    Desktop& desktop_;
    ResultsView& results_;
    QVBoxLayout* lines_;
    // The last run's files with marked short pages (their codes already dropped).
    std::vector<runs::FileResult> short_files_;
    int folder_files_with_codes_ = 0;
    long long folder_codes_ = 0;
    QPointer<UnreadPagesViewer> viewer_;
    QString viewer_pdf_;
};

}  // namespace orvalis::ui

// The results view: the lower half of the window — statistics line, search
// field with suggestions, the status filters and export (the search panel),
// and the paged codes list with its pager (the list panel) — with every
// handler. The window places the two panels.
//
// The view shares the results it shows: a run hands it the analyzer it
// finished with, and the view's filter and cache keep that analyzer alive.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <memory>
#include <string>
#include <vector>

#include "analysis/search.hpp"

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QToolButton;
class QVBoxLayout;
class QWidget;

namespace orvalis::ui {

class Desktop;

inline constexpr int MAX_VISIBLE_CODES = 100;
// The codes list is never squeezed below this many rows; the window's middle
// scrolls instead.
inline constexpr int MIN_LIST_ROWS = 10;

struct PageState {
    int index = 0, pages = 1, total = 0;
};

class ResultsView : public QObject {
    Q_OBJECT
public:
    // The panels are made as children of `window`, which the view repaints;
    // `desktop` (the export's save dialog) must outlive the view.
    ResultsView(QWidget* window, Desktop& desktop);

    QWidget* search_panel() const { return search_panel_; }
    QWidget* list_panel() const { return list_panel_; }

    bool has_results() const { return code_filter_ != nullptr; }
    analysis::FilterType filter_type() const { return filter_type_; }
    const std::string& search_query() const { return search_query_; }
    PageState page_state() const { return page_state_; }

public slots:
    // A run's results (null: none). set_results only takes them; show_results
    // also refreshes, live (the newest codes, during a folder run) or full.
    void set_results(std::shared_ptr<const orvalis::analysis::CodeAnalyzer> results);
    void show_results(std::shared_ptr<const orvalis::analysis::CodeAnalyzer> results, bool live = false);
    // A run starts: the previous results, their cache and the list go; the
    // search field waits for the next results.
    void clear_results();

    void update_search_results(bool live = false, bool keep_page = false);
    void update_search_suggestions();
    void set_filter(orvalis::analysis::FilterType type);
    void apply_search(const QString& suggestion);
    void go_page(int delta);
    // The codes of the filter and search in force (every page) to a table file
    // the user chooses: CSV for Excel (";"), CSV (",") or an Excel workbook.
    // The dialog starts in the folder and format of the last export, at first
    // in the user's documents folder.
    void export_filtered_results();
    // «Печать этикеток…»: the codes of the filter and search in force (every
    // page) go to printLabelsRequested.
    void print_filtered_results();

    // The codes list as a column other parts may fill (the comparison
    // figures) until the next refresh puts the codes back.
    void clear_list();
    void add_to_list(QWidget* w);

signals:
    // The filter chosen, by its name ("all", "duplicates", "errors", "valid").
    void filterChanged(const QString& type);
    // After every refresh of the list: the page shown, the number of pages, the results.
    void refreshed(int index, int pages, int total);
    // An export written: the window tells it, offering to open its folder.
    void exportFinished(const QString& path, int count);
    void exportFailed(const QString& error);
    // The codes to print as labels, in the list's order.
    void printLabelsRequested(const std::vector<std::string>& codes);
    // A snack bar message for the window to show.
    void snackRequested(const QString& text, const QColor& background);

private:
    QWidget* code_row(const analysis::CodeRow& row);

    QWidget* window_;
    Desktop& desktop_;
    QWidget* search_panel_;
    QWidget* list_panel_;
    QLabel* stats_text;
    QLineEdit* search_field;
    QWidget* suggestions_container;
    QPushButton* filter_all;
    QPushButton* filter_duplicates;
    QPushButton* filter_valid;
    QPushButton* filter_errors;
    QPushButton* btn_export;
    QPushButton* btn_print_labels;
    QWidget* filter_chips;
    QScrollArea* codes_list;
    QLabel* page_label;
    QToolButton* btn_page_prev;
    QToolButton* btn_page_next;
    QWidget* pager;

    std::shared_ptr<const analysis::CodeFilter> code_filter_;
    analysis::FilterType filter_type_ = analysis::FilterType::All;
    std::string search_query_;
    PageState page_state_;
    QVBoxLayout* list_layout_ = nullptr;
    QVBoxLayout* suggestions_layout_ = nullptr;
    struct Cache {
        std::shared_ptr<const analysis::CodeFilter> filter;  // kept alive with its rows' texts
        std::string query;
        analysis::FilterType type = analysis::FilterType::All;
        std::size_t count = 0;
        bool valid = false;
        std::vector<analysis::CodeRow> results;
    } cache_;
};

}  // namespace orvalis::ui

// The results view: the lower half of the window — statistics line, search
// field with suggestions, the status filters and export, the paged codes list
// and the pager — with every handler. The window places the controls.
#pragma once

#include <QColor>
#include <QObject>
#include <QString>
#include <functional>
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

inline constexpr int MAX_VISIBLE_CODES = 100;

struct PageState {
    int index = 0, pages = 1, total = 0;
};

class ResultsView : public QObject {
public:
    explicit ResultsView(QWidget* window);

    // ---- controls, created here, placed by the window ----
    QLabel* stats_text;
    QLineEdit* search_field;
    QWidget* suggestions_container;
    QPushButton* filter_all;
    QPushButton* filter_duplicates;
    QPushButton* filter_valid;
    QPushButton* btn_export;
    QWidget* filter_chips;   // the row of the four buttons above
    QScrollArea* codes_list;
    QLabel* page_label;
    QToolButton* btn_page_prev;
    QToolButton* btn_page_next;
    QWidget* pager;

    // ---- state ----
    // The filter over the current run (null before any run found codes);
    // the processing flows replace it after every batch.
    void set_code_filter(std::shared_ptr<const analysis::CodeFilter> filter) { code_filter_ = std::move(filter); }
    const analysis::CodeFilter* code_filter() const { return code_filter_.get(); }
    std::string filter_type = "all";
    std::string search_query;
    PageState page_state;

    // ---- handlers ----
    void update_search_results(bool live = false, bool keep_page = false);
    void update_search_suggestions();
    void set_filter(const std::string& type);
    void apply_search(const QString& suggestion);
    void go_page(int delta);
    void export_filtered_results();

    // The codes list as a column other parts may fill (the comparison
    // figures, a notice) until the next refresh puts the codes back.
    void clear_list();
    void add_to_list(QWidget* w);
    int list_count() const;
    QWidget* list_item(int i) const;

    // Shows a snack bar message (the window supplies it; tests can watch it).
    std::function<void(const QString& text, const QColor& background)> show_snack;
    // Where exports go: "exports" under this folder (the working directory by default).
    QString exports_base = ".";
    // The window's guarded refresh (ignored once the window is closing); when
    // unset the view repaints its window itself.
    std::function<void()> safe_update;

private:
    QWidget* code_row(const analysis::CodeRow& row);
    std::shared_ptr<const analysis::CodeFilter> code_filter_;
    QVBoxLayout* list_layout_ = nullptr;
    QVBoxLayout* suggestions_layout_ = nullptr;
    struct Cache {
        const analysis::CodeFilter* filter = nullptr;
        // Keeps the cached filter alive, so a later filter cannot take its address.
        std::shared_ptr<const analysis::CodeFilter> owner;
        std::string query, type;
        std::size_t count = 0;
        bool valid = false;
        std::vector<analysis::CodeRow> results;
    } cache_;
};

}  // namespace orvalis::ui

// The query layer over one analyzer's codes: statuses, search, suggestions,
// the newest codes and counts by status.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "analysis/analytics.hpp"

namespace orvalis::analysis {

enum class CodeStatus { Error, Duplicate, Valid };  // in order of precedence and sort rank

std::string_view status_name(CodeStatus s);  // "error", "duplicate", "valid"
std::string_view status_icon(CodeStatus s);  // "❌", "⚠️", "✓"

// Which codes a search lists: every code, or those of one status.
// Shared: the codes read from more than one file of a run.
enum class FilterType { All, Duplicates, Errors, Valid, Shared };

std::string_view filter_type_name(FilterType f);  // "all", "duplicates", "errors", "valid", "shared"

// One listed code. `code` views the text kept in the analyzer's map (alive
// as long as the filter that listed it).
struct CodeRow {
    std::string_view code;
    long count;
    CodeStatus status;
};

struct StatsByType {
    long total = 0, valid = 0, duplicate = 0, error = 0;
};

class CodeFilter {
public:
    // Shares the analyzer: the filter keeps it alive, so a filter (and the rows
    // it lists) stay valid whatever happens to the run that made them. The
    // status sets are taken now; codes added to the map later read `valid`.
    // A null analyzer is an empty one.
    explicit CodeFilter(std::shared_ptr<const CodeAnalyzer> analyzer);

    CodeStatus status_of(std::string_view code) const;
    // Why a code of status Error is not a marking code ("" for the others).
    std::string_view error_reason(std::string_view code) const;
    // The files the code was read from, first seen first (none in a run of one PDF).
    const std::vector<std::string>& sources_of(std::string_view code) const;

    // Codes holding the trimmed query (case and group separators ignored, in
    // the query and in the codes), of the filter type, sorted by status rank,
    // then count descending, ties in map order. A query typed in the Russian
    // keyboard layout also matches as the same keys in the Latin layout
    // (see latin_from_russian_layout), as a keyboard-mode scanner types a code
    // while that layout is active.
    std::vector<CodeRow> search(std::string_view query, FilterType filter_type = FilterType::All) const;
    // "✓ " + code (the code as stored) for the first `max_suggestions` results
    // of search; nothing for a query shorter than 2 characters as typed.
    std::vector<std::string> get_autocomplete_suggestions(std::string_view query, FilterType filter_type = FilterType::All,
                                                          std::size_t max_suggestions = 8) const;
    // The last `limit` codes (all when limit ≤ 0 or larger), newest first.
    std::vector<CodeRow> latest(long limit) const;
    StatsByType get_stats_by_type() const;
    // "⚠️ code (дубль: 3x)", "✓ code " …
    std::vector<std::string> get_display_list(std::string_view search_query = "",
                                              FilterType filter_type = FilterType::All) const;

    const CodeAnalyzer& analyzer() const { return *analyzer_; }
    const std::shared_ptr<const CodeAnalyzer>& shared_analyzer() const { return analyzer_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using TextSet = std::unordered_set<std::string, Hash, std::equal_to<>>;
    using ReasonMap = std::unordered_map<std::string, std::string, Hash, std::equal_to<>>;

    std::shared_ptr<const CodeAnalyzer> analyzer_;
    const CodeCounts& codes_;  // the analyzer's map
    ReasonMap error_codes_;  // code → reason
    TextSet duplicate_codes_;
    // Code texts as search compares them (lower-cased, group separators taken
    // out) by map position, made once, on the first search that needs them.
    mutable std::vector<std::string> comparable_;
};

}  // namespace orvalis::analysis

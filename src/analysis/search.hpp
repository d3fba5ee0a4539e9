// The query layer over one analyzer's codes: statuses, search, suggestions,
// the newest codes and counts by status.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/analytics.hpp"

namespace orvalis::analysis {

enum class CodeStatus { Error, Duplicate, Valid };  // in order of precedence and sort rank

std::string_view status_name(CodeStatus s);  // "error", "duplicate", "valid"
std::string_view status_icon(CodeStatus s);  // "❌", "⚠️", "✓"

// One listed code. `code` views the text kept in the analyzer's map.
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
    // `codes` is shared, not copied: it must outlive the filter. The status
    // sets are taken now; codes added to the map later read `valid`.
    explicit CodeFilter(const CodeCounts& codes, const std::vector<std::string>* duplicates = nullptr,
                        const std::vector<ErrorRecord>* errors = nullptr, const CodeAnalyzer* analyzer = nullptr);
    // Over a whole analyzer: its map, duplicates and errors.
    explicit CodeFilter(const CodeAnalyzer& analyzer)
        : CodeFilter(analyzer.all_codes, &analyzer.duplicates, &analyzer.errors, &analyzer) {}

    CodeStatus status_of(std::string_view code) const;

    // Codes holding the trimmed query (case ignored), of the filter type
    // ("all", "duplicates", "errors", "valid"; anything else is "all"),
    // sorted by status rank, then count descending, ties in map order.
    std::vector<CodeRow> search(std::string_view query, std::string_view filter_type = "all") const;
    // "✓ " + code for the first `max_suggestions` results; nothing for a query
    // shorter than 2 characters as typed.
    std::vector<std::string> get_autocomplete_suggestions(std::string_view query, std::string_view filter_type = "all",
                                                          std::size_t max_suggestions = 8) const;
    // The last `limit` codes (all when limit ≤ 0 or larger), newest first.
    std::vector<CodeRow> latest(long limit) const;
    StatsByType get_stats_by_type() const;
    // "⚠️ code (дубль: 3x)", "✓ code " …
    std::vector<std::string> get_display_list(std::string_view search_query = "",
                                              std::string_view filter_type = "all") const;

    const CodeAnalyzer* analyzer() const { return analyzer_; }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    using TextSet = std::unordered_set<std::string, Hash, std::equal_to<>>;

    const CodeCounts& codes_;
    const CodeAnalyzer* analyzer_;
    TextSet error_codes_;
    TextSet duplicate_codes_;
    // Lower-cased code texts by map position, made on the first search that needs them.
    mutable std::vector<std::string> lowered_;
};

}  // namespace orvalis::analysis

/*
 * Answers queries over one analyzer's code map. The constructor copies the error and duplicate
 * lists into hash sets, and a code's status is worked out from those sets on each request, not
 * stored. Search walks the map in first-seen order, drops rows by status, files and text, then
 * sorts; suggestions and display lines are both built from its result. The newest codes and the
 * counts by status read the map and sets directly. Rows hold views into the analyzer's map, so the
 * filter must outlive them.
 */
#include "analysis/search.hpp"

#include <algorithm>

#include "analysis/keyboard_layout.hpp"
#include "common/utf8.hpp"

namespace orvalis::analysis {

std::string_view status_name(CodeStatus s) {
    switch (s) {
        case CodeStatus::Error: return "error";
        case CodeStatus::Duplicate: return "duplicate";
        case CodeStatus::Valid: return "valid";
    }
    // Reached only by a value outside the enum, which then reads as valid.
    return "valid";
}

std::string_view status_icon(CodeStatus s) {
    switch (s) {
        case CodeStatus::Error: return "❌";
        case CodeStatus::Duplicate: return "⚠️";
        case CodeStatus::Valid: return "✓";
    }
    return "✓";
}

std::string_view filter_type_name(FilterType f) {
    switch (f) {
        case FilterType::All: return "all";
        case FilterType::Duplicates: return "duplicates";
        case FilterType::Errors: return "errors";
        case FilterType::Valid: return "valid";
        case FilterType::Shared: return "shared";
    }
    return "all";
}

namespace {
// Whether a code of status `s` is listed under `f`.
bool passes(FilterType f, CodeStatus s) {
    switch (f) {
        case FilterType::All: return true;
        case FilterType::Duplicates: return s == CodeStatus::Duplicate;
        case FilterType::Errors: return s == CodeStatus::Error;
        case FilterType::Valid: return s == CodeStatus::Valid;
        case FilterType::Shared: return true;  // by the code's files, below
    }
    return true;
}

// Text as search compares it: lower-cased, without group separators (a
// keyboard-mode scanner drops them; a code read from a symbol keeps them).
std::string comparable(std::string_view text) {
    std::string out = common::lower_case(text);
    std::erase(out, '\x1D');
    return out;
}
}  // namespace

// The map reference is bound through analyzer_, so that member has to stay declared before codes_.
// If one code is listed twice among the errors, emplace keeps the first reason.
CodeFilter::CodeFilter(std::shared_ptr<const CodeAnalyzer> analyzer)
    : analyzer_(analyzer ? std::move(analyzer) : std::make_shared<const CodeAnalyzer>()), codes_(analyzer_->all_codes) {
    for (const auto& e : analyzer_->errors) error_codes_.emplace(e.code, e.reason);
    duplicate_codes_.insert(analyzer_->duplicates.begin(), analyzer_->duplicates.end());
}

// Error is tested first, so a code in both sets is an error and not a duplicate. A code in neither
// set is valid, even one the map does not hold.
CodeStatus CodeFilter::status_of(std::string_view code) const {
    if (!error_codes_.empty() && error_codes_.contains(code)) return CodeStatus::Error;
    if (!duplicate_codes_.empty() && duplicate_codes_.contains(code)) return CodeStatus::Duplicate;
    return CodeStatus::Valid;
}

const std::vector<std::string>& CodeFilter::sources_of(std::string_view code) const {
    // Returned by reference, so the empty list has to outlive the call.
    static const std::vector<std::string> none;
    const auto it = analyzer_->code_sources.find(std::string(code));
    return it == analyzer_->code_sources.end() ? none : it->second;
}

// The returned view points into error_codes_, which is not changed after construction.
std::string_view CodeFilter::error_reason(std::string_view code) const {
    const auto it = error_codes_.find(code);
    return it == error_codes_.end() ? std::string_view{} : std::string_view(it->second);
}

// Though const, this fills comparable_, so searches on one filter must not run at the same time in
// different threads.
std::vector<CodeRow> CodeFilter::search(std::string_view query, FilterType filter_type) const {
    // The query as typed, and the same keys in the Latin layout when it was
    // typed in the Russian one; a code holding either is listed.
    const std::string needle = comparable(common::trim(query));
    std::string latin_needle;
    if (!needle.empty()) {
        if (const auto latin = latin_from_russian_layout(query)) latin_needle = comparable(common::trim(*latin));
        // An identical second needle would only repeat the same scan.
        if (latin_needle == needle) latin_needle.clear();
        // Starts where the last fill stopped: with 100 texts kept and 120 codes in the map, only
        // positions 100 to 119 are added. This works because map positions never change.
        for (std::size_t i = comparable_.size(); i < codes_.size(); ++i)
            comparable_.push_back(comparable(codes_.at_position(i).first));
    }
    const auto holds_query = [&](std::size_t i) {
        const std::string& code = comparable_[i];
        return code.find(needle) != std::string::npos ||
               (!latin_needle.empty() && code.find(latin_needle) != std::string::npos);
    };
    std::vector<CodeRow> rows;
    for (std::size_t i = 0; i < codes_.size(); ++i) {
        const auto& [code, count] = codes_.at_position(i);
        const CodeStatus st = status_of(code);
        if (!passes(filter_type, st)) continue;
        // With no sources recorded, as in a run of one PDF, this lists nothing.
        if (filter_type == FilterType::Shared && sources_of(code).size() < 2) continue;
        // The empty test must come first: for an empty needle comparable_ may not be filled, and
        // holds_query would index past its end.
        if (!needle.empty() && !holds_query(i)) continue;
        rows.push_back({code, count, st});
    }
    // Enum order is the rank, so errors lead and valid codes come last. The stable sort keeps
    // equal counts in map order.
    std::stable_sort(rows.begin(), rows.end(), [](const CodeRow& a, const CodeRow& b) {
        if (a.status != b.status) return a.status < b.status;
        return a.count > b.count;
    });
    return rows;
}

std::vector<std::string> CodeFilter::get_autocomplete_suggestions(std::string_view query, FilterType filter_type,
                                                                  std::size_t max_suggestions) const {
    std::vector<std::string> out;
    // Counts code points, not bytes: one Cyrillic letter is two bytes but still too short.
    if (query.empty() || common::code_point_count(query) < 2) return out;
    for (const auto& row : search(query, filter_type)) {
        if (out.size() >= max_suggestions) break;
        out.push_back(std::string(status_icon(row.status)) + " " + std::string(row.code));
    }
    return out;
}

std::vector<CodeRow> CodeFilter::latest(long limit) const {
    const std::size_t n = codes_.size();
    const std::size_t keep = limit > 0 && static_cast<std::size_t>(limit) < n ? static_cast<std::size_t>(limit) : n;
    std::vector<CodeRow> rows;
    rows.reserve(keep);
    // Counts down with i one above the position, so the unsigned index never goes below zero. With
    // n = 5 and limit = 2, i takes 5 and 4, giving positions 4 and 3.
    for (std::size_t i = n; i > n - keep; --i) {
        const auto& [code, count] = codes_.at_position(i - 1);
        rows.push_back({code, count, status_of(code)});
    }
    return rows;
}

StatsByType CodeFilter::get_stats_by_type() const {
    StatsByType s;
    s.total = static_cast<long>(codes_.size());
    for (const auto& [code, reason] : error_codes_)
        if (codes_.contains(code)) ++s.error;
    // Errors are left out here so that each code is counted once and the subtraction below holds:
    // 10 codes, 2 errors and 3 duplicates, one of them also an error, give 2, 2 and 6 valid.
    for (const auto& code : duplicate_codes_)
        if (codes_.contains(code) && !error_codes_.contains(code)) ++s.duplicate;
    s.valid = s.total - s.duplicate - s.error;
    return s;
}

std::vector<std::string> CodeFilter::get_display_list(std::string_view search_query, FilterType filter_type) const {
    std::vector<std::string> lines;
    for (const auto& row : search(search_query, filter_type)) {
        std::string hint;
        if (row.status == CodeStatus::Error) hint = "(ошибка)";
        if (row.status == CodeStatus::Duplicate) hint = "(дубль: " + std::to_string(row.count) + "x)";
        // A valid code has an empty hint, so its line ends with a space.
        lines.push_back(std::string(status_icon(row.status)) + " " + std::string(row.code) + " " + hint);
    }
    return lines;
}

}  // namespace orvalis::analysis

#include "analysis/search.hpp"

#include <algorithm>

#include "common/utf8.hpp"

namespace orvalis::analysis {

std::string_view status_name(CodeStatus s) {
    switch (s) {
        case CodeStatus::Error: return "error";
        case CodeStatus::Duplicate: return "duplicate";
        case CodeStatus::Valid: return "valid";
    }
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
    }
    return true;
}
}  // namespace

CodeFilter::CodeFilter(std::shared_ptr<const CodeAnalyzer> analyzer)
    : analyzer_(analyzer ? std::move(analyzer) : std::make_shared<const CodeAnalyzer>()), codes_(analyzer_->all_codes) {
    for (const auto& e : analyzer_->errors) error_codes_.insert(e.code);
    duplicate_codes_.insert(analyzer_->duplicates.begin(), analyzer_->duplicates.end());
}

CodeStatus CodeFilter::status_of(std::string_view code) const {
    if (!error_codes_.empty() && error_codes_.contains(code)) return CodeStatus::Error;
    if (!duplicate_codes_.empty() && duplicate_codes_.contains(code)) return CodeStatus::Duplicate;
    return CodeStatus::Valid;
}

std::vector<CodeRow> CodeFilter::search(std::string_view query, FilterType filter_type) const {
    const std::string needle = common::trim(common::lower_case(query));
    if (!needle.empty()) {
        for (std::size_t i = lowered_.size(); i < codes_.size(); ++i)
            lowered_.push_back(common::lower_case(codes_.at_position(i).first));
    }
    std::vector<CodeRow> rows;
    for (std::size_t i = 0; i < codes_.size(); ++i) {
        const auto& [code, count] = codes_.at_position(i);
        const CodeStatus st = status_of(code);
        if (!passes(filter_type, st)) continue;
        if (!needle.empty() && lowered_[i].find(needle) == std::string::npos) continue;
        rows.push_back({code, count, st});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const CodeRow& a, const CodeRow& b) {
        if (a.status != b.status) return a.status < b.status;
        return a.count > b.count;
    });
    return rows;
}

std::vector<std::string> CodeFilter::get_autocomplete_suggestions(std::string_view query, FilterType filter_type,
                                                                  std::size_t max_suggestions) const {
    std::vector<std::string> out;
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
    for (std::size_t i = n; i > n - keep; --i) {
        const auto& [code, count] = codes_.at_position(i - 1);
        rows.push_back({code, count, status_of(code)});
    }
    return rows;
}

StatsByType CodeFilter::get_stats_by_type() const {
    StatsByType s;
    s.total = static_cast<long>(codes_.size());
    for (const auto& code : error_codes_)
        if (codes_.contains(code)) ++s.error;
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
        lines.push_back(std::string(status_icon(row.status)) + " " + std::string(row.code) + " " + hint);
    }
    return lines;
}

}  // namespace orvalis::analysis

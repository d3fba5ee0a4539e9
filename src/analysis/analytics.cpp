/*
 * Keeps the tally of one run's codes and derives from it the duplicates, the structural errors,
 * the summary figures and the duplicates report. Batches come in through add_batch, which updates
 * the counts and sources that the other methods read. check_new_codes is a separate step to run
 * after adding, since get_stats only counts the errors already recorded and checks nothing itself.
 * The report is built from the same sorted list that get_duplicates_list returns.
 */
#include "analysis/analytics.hpp"

#include <algorithm>
#include <regex>
#include <cstdio>
#include <filesystem>

#include "analysis/csv.hpp"
#include "analysis/marking_code.hpp"
#include "common/diagnostics.hpp"
#include "common/russian.hpp"
#include "common/files.hpp"

namespace orvalis::analysis {
namespace fs = std::filesystem;

void CodeAnalyzer::add_batch(const std::vector<std::string>& codes, const std::string& source) {
    // Room for the case that every code in the batch is new; repeats merely leave some of it
    // unused.
    all_codes.reserve(all_codes.size() + codes.size());
    for (const auto& code : codes) {
        ++all_codes[code];
        if (!source.empty()) {
            auto& files = code_sources[code];
            // A code repeated within one document, or a second batch under the same source name,
            // must not list the file twice, since get_stats takes more than one entry to mean a
            // shared code.
            if (std::find(files.begin(), files.end(), source) == files.end()) files.push_back(source);
        }
    }
    // Rebuilt from nothing because a batch can raise a code of an earlier batch from 1 to 2, and
    // its place follows all_codes, not the moment it became a duplicate.
    duplicates.clear();
    for (const auto& [code, count] : all_codes)
        if (count > 1) duplicates.push_back(code);
}

void CodeAnalyzer::check_new_codes() {
    // checked_ is a position, not a key: this relies on new codes being placed after those already
    // there. Removing or reordering entries of all_codes would make codes be skipped or checked
    // twice.
    for (; checked_ < all_codes.size(); ++checked_) {
        const std::string& code = all_codes.at_position(checked_).first;
        CodeCheck check = check_marking_code(code);
        if (!check.ok) errors.push_back({code, std::move(check.reason)});
    }
}

std::vector<std::pair<std::string, long>> CodeAnalyzer::get_duplicates_list() const {
    std::vector<std::pair<std::string, long>> list;
    for (const auto& [code, count] : all_codes)
        if (count > 1) list.emplace_back(code, count);
    // Stability keeps equal counts in first-seen order: A 2, B 5, C 2 becomes B, A, C.
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    return list;
}

std::string percent_text(double value) { return common::percent(value, 1); }

// A code read 4 times adds 1 to duplicate_codes and 3 to duplicate_occurrences. The error rate
// divides by at least 1, so an empty run gives zero instead of a division by zero; 3 errors among
// 200 codes give 1.5.
AnalyzerStats CodeAnalyzer::get_stats() const {
    AnalyzerStats s;
    s.unique_codes = s.total_codes = static_cast<long>(all_codes.size());
    for (const auto& [code, count] : all_codes)
        if (count > 1) ++s.duplicate_codes, s.duplicate_occurrences += count - 1;
    s.errors = static_cast<long>(errors.size());
    for (const auto& [code, files] : code_sources)
        if (files.size() > 1) ++s.shared_codes;
    // The codes with errors are among the distinct codes, not beside them.
    s.error_rate = percent_text(static_cast<double>(s.errors) / std::max(1L, s.unique_codes) * 100);
    return s;
}

std::string CodeAnalyzer::export_duplicates_report(const std::string& path) const {
    const auto list = get_duplicates_list();
    if (list.empty()) return {};
    std::string text = csv_row({"code", "occurrences"});
    for (const auto& [code, count] : list) text += csv_row({code, std::to_string(count)});
    try {
        // The ending "_duplicates.csv" stays whole when the name is stamped or
        // shortened, and so does what tells the codes file's run apart
        // (".partial", its own time stamp): a long name loses its stem first.
        const fs::path p(path);
        std::string stem = p.stem().string();
        std::string ending = p.extension().string();
        if (stem.ends_with(DUPLICATES_SUFFIX)) {
            stem.resize(stem.size() - DUPLICATES_SUFFIX.size());
            ending.insert(0, DUPLICATES_SUFFIX);
        }
        // Every part is optional, so the pattern also matches the empty string at the end of any
        // stem; hence the length test below. For labels.partial_duplicates.csv the suffix goes
        // first, then ".partial", leaving the stem "labels" and the ending
        // ".partial_duplicates.csv".
        static const std::regex run_tail(R"((\.partial)?(_[0-9]{8}_[0-9]{6}(_[0-9]+)?)?$)");
        std::smatch tail;
        if (std::regex_search(stem, tail, run_tail) && tail.length(0) > 0) {
            // The match holds iterators into stem, so its text has to be copied out before stem is
            // cut.
            ending.insert(0, tail.str(0));
            stem.resize(static_cast<std::size_t>(tail.position(0)));
        }
        return common::write_new_output(p.parent_path(), stem, ending, text).string();
    } catch (const std::exception& e) {
        common::diag(common::Tag::Error, std::string("Не удалось сохранить отчет о дублях: ") + e.what());
        return {};
    }
}

// Only the last extension is dropped and the result always ends in .csv, so codes.xlsx gives
// codes_duplicates.csv.
std::string duplicates_report_path(const std::string& codes_csv_path) {
    const fs::path p(codes_csv_path);
    return (p.parent_path() / (p.stem().string() + std::string(DUPLICATES_SUFFIX) + ".csv")).string();
}

}  // namespace orvalis::analysis

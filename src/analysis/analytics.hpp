// The codes of one processing run: counts, sources, duplicates, the report.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "analysis/ordered_counts.hpp"

namespace orvalis::analysis {

// A code whose structure is not that of a marking code, and why (in Russian).
struct ErrorRecord {
    std::string code;
    std::string reason;
};

struct AnalyzerStats {
    long total_codes = 0;  // distinct codes, like unique_codes
    long unique_codes = 0;
    long duplicate_codes = 0;
    long duplicate_occurrences = 0;  // surplus occurrences: Σ (count − 1)
    long errors = 0;
    long shared_codes = 0;   // codes read from more than one file
    std::string error_rate;  // "0,0 %"
};

class CodeAnalyzer {
public:
    CodeCounts all_codes;
    std::unordered_map<std::string, std::vector<std::string>> code_sources;  // file names, first seen first
    std::vector<ErrorRecord> errors;
    std::vector<std::string> duplicates;  // codes with count > 1, in the order of all_codes

    // Counts one document's codes (repeats included); with a source name every
    // code also remembers that file once. Rebuilds `duplicates` afterwards.
    void add_batch(const std::vector<std::string>& codes, const std::string& source = {});

    // Checks the structure of every distinct code added since the last call
    // (check_marking_code) and appends each one that fails to `errors` with
    // its reason, first seen first. The codes themselves stay as read.
    void check_new_codes();

    // (code, count) of every duplicate, largest count first, ties in first-seen order.
    std::vector<std::pair<std::string, long>> get_duplicates_list() const;
    AnalyzerStats get_stats() const;

    // Writes "code,occurrences" and one row per duplicate (CR LF, standard
    // quoting) to `path`, or — when a file of that name exists — under a
    // stamped name beside it, like every output (common::write_new_output):
    // an existing file is never replaced (labels_duplicates.csv taken gives
    // labels_duplicates_YYYYmmdd_HHMMSS.csv). No file without duplicates. A
    // failure is reported as an "[ERROR]" line and not passed on. Returns the
    // path written, "" when none.
    std::string export_duplicates_report(const std::string& path) const;

private:
    std::size_t checked_ = 0;  // codes of all_codes (by position) check_new_codes has seen
};

inline constexpr std::string_view DUPLICATES_SUFFIX = "_duplicates";

// labels.csv → labels_duplicates.csv, in the same folder.
std::string duplicates_report_path(const std::string& codes_csv_path);

// "12.5%": one decimal and a percent sign.
std::string percent_text(double value);

}  // namespace orvalis::analysis

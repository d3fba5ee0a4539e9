// Codes that occur in more than one of several code files.
#pragma once

#include <map>
#include <string>
#include <unordered_set>
#include <vector>

#include "analysis/ordered_counts.hpp"

namespace orvalis::analysis {

struct CheckerStats {
    long files_loaded = 0;
    long total_codes = 0;  // Σ distinct codes per file
    long unique_codes = 0;
    long cross_file_duplicates = 0;
    std::string duplicate_rate;  // "33,3 %", or "0,0 %" without codes
};

class DuplicatesChecker {
public:
    OrderedMap<std::unordered_set<std::string>> codes_by_file;       // display name → codes, load order
    std::map<std::string, std::vector<std::string>> cross_file_duplicates;  // code → file names, load order

    // Reads the first column of a UTF-8 file (strict; a leading byte-order
    // mark is skipped), trims each value and keeps the non-empty ones. Stores
    // them under `file_name` (default: the base name), replacing an earlier
    // file of that name. Returns the number of distinct codes; 0 and an
    // "[ERROR]" line when the file cannot be read, is not a regular file, has
    // a line longer than MAX_CODE_LINE_BYTES or is not UTF-8.
    long load_csv(const std::string& csv_path, const std::string& file_name = {});

    const std::map<std::string, std::vector<std::string>>& find_cross_file_duplicates();

    // "Код,Найден в файлах" and one row per shared code in character-code
    // order, file names joined by " | ", CR LF, standard quoting.
    std::string report_text();
    // Writes the report to `output_path` (replacing it atomically). Returns
    // the path, or "" after an "[ERROR]" line when it cannot be written.
    std::string export_cross_duplicates(const std::string& output_path);

    // Recomputes the shared codes, then counts.
    CheckerStats get_stats();

private:
    long union_size_ = 0;  // distinct codes over all files, from the last computation
};

}  // namespace orvalis::analysis

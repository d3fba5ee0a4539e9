// Comparing code files: which codes occur in more than one of them.
#pragma once

#include <string>
#include <vector>

#include "analysis/duplicates_checker.hpp"

namespace orvalis::analysis {

struct ComparisonResult {
    CheckerStats stats;
    std::string report_path;  // "" when the report could not be written
    std::string report_error; // why it was not, when it was not
    long unreadable = 0;      // inputs that could not be loaded
};

// The name each file is shown with, in the lines and in the report: its base
// name; where other files share it, the shortest trailing part of its path
// that tells it from them ("a/labels.csv", "b/labels.csv"), up to the whole
// absolute path. Paths of one and the same file get one name.
std::vector<std::string> display_names(const std::vector<std::string>& paths);

// Loads every file (printing "[CSV] Загружен: name (n кодов)", names as
// display_names gives them; a file given again is loaded once, with a
// "[WARN]" line), finds the shared codes and writes
// "duplicates_report_YYYYmmdd_HHMMSS.csv" beside the first file — "_2", "_3" …
// when that name is taken; never replacing a file.
ComparisonResult compare_code_files(const std::vector<std::string>& paths);

}  // namespace orvalis::analysis

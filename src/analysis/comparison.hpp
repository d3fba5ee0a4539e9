// Comparing code files: which codes occur in more than one of them.
#pragma once

#include <string>
#include <vector>

#include "analysis/duplicates_checker.hpp"

namespace orvalis::analysis {

struct ComparisonResult {
    CheckerStats stats;
    std::string report_path;  // "" when the report could not be written
    long unreadable = 0;      // inputs that could not be loaded
};

// Loads every file (printing "[CSV] Загружен: name (n кодов)"), finds the
// shared codes and writes "duplicates_report_YYYYmmdd_HHMMSS.csv" beside the
// first file — "_2", "_3" … when that name is taken; never replacing a file.
ComparisonResult compare_code_files(const std::vector<std::string>& paths);

}  // namespace orvalis::analysis

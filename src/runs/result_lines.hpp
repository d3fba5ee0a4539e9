// The words a finished run is shown with, made in one place for the
// command-line tool and the window. Both faces say the same; the terminal
// names each path (it may be given several), the window shows one run.
#pragma once

#include <string>
#include <vector>

#include "runs/runs.hpp"

namespace orvalis::runs {

enum class Face { Window, Terminal };

// How a line is meant to be read; the window gives each role its colour.
enum class LineRole {
    Success,   // the run's result
    Detail,    // figures under it
    Notice,    // something to check (short pages)
    Warning,   // nothing found
    Error,     // a failure
    Caution,   // a request that cannot be carried out as made
    Progress,  // a folder run's running count
};

struct ResultLine {
    LineRole role;
    std::string text;
    bool large = false;  // the window shows it a size bigger
};

// The lines of one file of a run as it ends ("[SAVED] CSV сохранен: …",
// "[ERROR] file: …", "⚠ DataMatrix коды не найдены: file").
std::vector<ResultLine> file_lines(const FileResult& file);

// The result of a whole run. On the terminal a PDF's own outcome is already
// said by file_lines, so only the figures follow.
std::vector<ResultLine> summary_lines(const ExtractionSummary& summary, Face face);

// A folder run's running count after each file with codes.
ResultLine folder_progress_line(int files_with_codes, long long codes);

// The result of a comparison: its headline and figures.
std::vector<ResultLine> comparison_lines(const ComparisonSummary& summary);

}  // namespace orvalis::runs

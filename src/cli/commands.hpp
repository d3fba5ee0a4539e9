// Commands of the command-line tool, each with its parsed options; each
// returns the process exit status.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recognition/engine.hpp"

namespace orvalis::cli {

struct ExtractOptions {
    int jobs = 0;  // 0: one page worker per hardware thread
    std::optional<recognition::Engine> engine;
    bool quiet = false;
    std::string unread_dir;  // non-empty: a marked picture of every short page goes there
    std::vector<std::string> paths;
};
int run_extract(const ExtractOptions& options);

int run_compare(const std::vector<std::string>& files);

// Checks the structure of every code of each codes CSV or PDF: each code that
// is not a marking code with its place and reason, then a summary. Exit
// status 0 when all pass, 1 when any fails, 2 when an input cannot be read,
// 130 after Ctrl+C.
int run_check(const std::vector<std::string>& paths);

enum class BackupAction { Export, Import };
int run_backup(BackupAction action, const std::string& file);

}  // namespace orvalis::cli

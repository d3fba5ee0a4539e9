// The command-line tool comes as two programs built from the same sources.
// `orvalis-cli` carries no Qt, so the PDF work (extract, compare, backup)
// starts in a few milliseconds; the commands that paint or talk to devices
// (label, print, scan, printers, extract --unread) are run by its sibling
// `orvalis-cli-qt`, which it replaces itself with, same arguments, same
// process.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace orvalis::cli {

// The file name of the sibling program.
inline constexpr const char* QT_PART_NAME = "orvalis-cli-qt";

// Where the sibling of the program at `self` may be, in the order tried:
// installed (`…/bin/orvalis-cli` → `…/lib/orvalis/orvalis-cli-qt`), then
// beside it (a build folder).
std::vector<std::filesystem::path> qt_part_candidates(const std::filesystem::path& self);

// Replaces this process with the sibling program, given `argv` unchanged.
// Returns only when that fails: the exit status 2, with the reason on
// standard error.
int hand_over_to_qt_part(char** argv);

}  // namespace orvalis::cli

// CSV as the program reads and writes it: reports with standard quoting and
// CR LF, a reader of the first column of any comma-separated text, and a
// reader of code files that keeps the program's own codes whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvalis::analysis {

// A field quoted when it holds a comma, a double quote, CR or LF (inner
// quotes doubled), bare otherwise.
std::string csv_field(std::string_view text);

// One report row: the fields joined by commas, ended by CR LF.
std::string csv_row(const std::vector<std::string_view>& fields);

// The first field of every row that has one, in order. Rows end at LF, CR LF
// or a lone CR; a field starting with a double quote runs to its closing quote
// (doubled quotes stand for one) and may hold commas and line breaks; a quote
// inside an unquoted field is an ordinary character; a quoted field left open
// takes the rest of the text. Empty lines give no row. A leading UTF-8
// byte-order mark is skipped.
std::vector<std::string> csv_first_fields(std::string_view text);

// The entries of a code file: the codes CSV the program writes (one code per
// line exactly as read, commas and quotes included) or a spreadsheet's CSV.
// Decided line by line where a row starts: a line holding a group separator
// (0x1D), or one that, trimmed as codes are (common::trim), passes
// check_marking_code, is one entry as it stands; any other line is read as in
// csv_first_fields and gives its first field (a quoted field may run over the
// following lines). Entries are not trimmed; empty lines give none; a leading
// byte-order mark is skipped.
std::vector<std::string> code_file_entries(std::string_view text);

// The same entries with the line (from 1) where each one's row starts.
struct CodeFileEntry {
    std::string text;
    long line;
};
std::vector<CodeFileEntry> code_file_lines(std::string_view text);

inline constexpr std::string_view UTF8_BOM = "\xEF\xBB\xBF";

// No line of a code file is longer: a longer one means the file is something
// else, and it is refused without being read on.
inline constexpr std::size_t MAX_CODE_LINE_BYTES = 64 * 1024;

}  // namespace orvalis::analysis

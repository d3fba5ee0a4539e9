// The export of the codes shown (a filter and a search of a run's codes) as a
// table for spreadsheets: a header row, then one row per code — the code
// exactly as read, its status, how often it was read and the files it was
// read from. As CSV (standard quoting, "," or ";" between fields) or as an
// Excel workbook whose every cell is text.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "analysis/analytics.hpp"
#include "analysis/search.hpp"

namespace orvalis::analysis {

struct ExportRow {
    std::string code;
    std::string status;  // "OK", "Дубликат", "Ошибка"
    long count = 1;
    std::string files;   // the files it was read from, "; " between them
};

enum class ExportFormat { CsvSemicolon, CsvComma, Xlsx };

// The header row: "Код", "Статус", "Прочитан раз", "Файлы".
const std::vector<std::string>& export_header();

std::vector<ExportRow> export_rows(const CodeAnalyzer& analyzer, const std::vector<CodeRow>& rows);

// CSV text: the header and the rows, fields quoted when they hold the
// separator, a quote or a line break (quotes doubled), lines ended by CRLF.
// The ";" form (for Excel in the Russian locale) starts with a UTF-8 byte order
// mark, by which Excel knows the text is UTF-8.
std::string export_csv(const std::vector<ExportRow>& rows, char separator);
// Any table (its first row the header) in the same CSV form.
std::string table_csv(const std::vector<std::vector<std::string>>& rows, char separator);

// Writes the table to `path` in `format`, whole or not at all (through a
// temporary file in the same folder). Throws std::runtime_error naming the
// reason.
void write_export(const std::filesystem::path& path, const std::vector<ExportRow>& rows, ExportFormat format);

}  // namespace orvalis::analysis

/*
 * Turns a list of analysed codes into a table and writes it out as CSV text or as an Excel
 * workbook. Rows are first built by joining each code with its status word and source files, and
 * both formats then take the same rows and the same header, so their columns agree. CSV is
 * assembled in memory and handed to the shared atomic writer, while a workbook is streamed to a
 * partial file and renamed into place.
 */
#include "analysis/code_export.hpp"

#include <xlsxwriter.h>

#include <stdexcept>
#include <system_error>

#include "common/files.hpp"

namespace orvalis::analysis {
namespace fs = std::filesystem;

namespace {

std::string status_word(CodeStatus status) {
    switch (status) {
        case CodeStatus::Valid: return "OK";
        case CodeStatus::Duplicate: return "Дубликат";
        case CodeStatus::Error: return "Ошибка";
    }
    // Reached only by a value outside the three enumerators, which then reads as "OK".
    return "OK";
}

// With ';' as separator, a"b;c becomes "a""b;c", while a field holding just a comma stays bare.
void append_field(std::string& out, const std::string& field, char separator) {
    if (field.find_first_of(std::string{separator, '"', '\r', '\n'}) == std::string::npos) {
        out += field;
        return;
    }
    out += '"';
    for (char c : field) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
}

void append_row(std::string& out, const std::vector<std::string>& fields, char separator) {
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += separator;
        append_field(out, fields[i], separator);
    }
    out += "\r\n";
}

// Keeps the first failure in `status` and throws only after the workbook is closed, since an
// earlier throw would leak it.
void write_xlsx(const fs::path& path, const std::vector<ExportRow>& rows) {
    lxw_workbook_options options{};
    // In this mode rows must be written in increasing order, as the loop below does.
    options.constant_memory = LXW_TRUE;  // rows go to disk as written: any number of codes
    lxw_workbook* book = workbook_new_opt(path.string().c_str(), &options);
    if (!book) throw std::runtime_error("не удалось начать книгу Excel " + path.string());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Коды");
    lxw_error status = sheet ? LXW_NO_ERROR : LXW_ERROR_MEMORY_MALLOC_FAILED;
    const auto text = [&](lxw_row_t row, lxw_col_t col, const std::string& value) {
        // After one failed write, the remaining calls do nothing, so the first error is the one
        // reported.
        if (status == LXW_NO_ERROR) status = worksheet_write_string(sheet, row, col, value.c_str(), nullptr);
    };
    const auto& header = export_header();
    for (lxw_col_t c = 0; c < header.size(); ++c) text(0, c, header[c]);
    lxw_row_t r = 1;
    for (const ExportRow& row : rows) {
        text(r, 0, row.code);
        text(r, 1, row.status);
        // The count is written as a string to keep its cell text like the others.
        text(r, 2, std::to_string(row.count));
        text(r, 3, row.files);
        ++r;
    }
    if (status == LXW_NO_ERROR) worksheet_set_column(sheet, 0, 0, 60, nullptr);
    const lxw_error closed = workbook_close(book);  // frees the workbook whatever it says
    if (status != LXW_NO_ERROR) throw std::runtime_error(std::string("книга Excel не записана: ") + lxw_strerror(status));
    if (closed != LXW_NO_ERROR) throw std::runtime_error(std::string("книга Excel не записана: ") + lxw_strerror(closed));
}

}  // namespace

const std::vector<std::string>& export_header() {
    static const std::vector<std::string> header{"Код", "Статус", "Прочитан раз", "Файлы"};
    return header;
}

// Keeps the order of `rows`; a code without recorded sources gets an empty `files`.
std::vector<ExportRow> export_rows(const CodeAnalyzer& analyzer, const std::vector<CodeRow>& rows) {
    std::vector<ExportRow> out;
    out.reserve(rows.size());
    for (const CodeRow& row : rows) {
        ExportRow e{std::string(row.code), status_word(row.status), row.count, {}};
        if (const auto it = analyzer.code_sources.find(e.code); it != analyzer.code_sources.end())
            for (std::size_t i = 0; i < it->second.size(); ++i) e.files += (i ? "; " : "") + it->second[i];
        out.push_back(std::move(e));
    }
    return out;
}

std::string export_csv(const std::vector<ExportRow>& rows, char separator) {
    std::string out = separator == ';' ? "\xEF\xBB\xBF" : "";
    append_row(out, export_header(), separator);
    for (const ExportRow& row : rows) append_row(out, {row.code, row.status, std::to_string(row.count), row.files}, separator);
    return out;
}

// Adds no header of its own, so empty `rows` give just the byte order mark for ';' and an empty
// string otherwise.
std::string table_csv(const std::vector<std::vector<std::string>>& rows, char separator) {
    std::string out = separator == ';' ? "\xEF\xBB\xBF" : "";
    for (const auto& fields : rows) append_row(out, fields, separator);
    return out;
}

void write_export(const fs::path& path, const std::vector<ExportRow>& rows, ExportFormat format) {
    if (format != ExportFormat::Xlsx) {
        common::write_file_atomic(path, export_csv(rows, format == ExportFormat::CsvSemicolon ? ';' : ','));
        return;
    }
    // The workbook is written beside its place and renamed over it once whole.
    fs::path partial = path;
    // Appends to the file name (codes.xlsx gives codes.xlsx.partial), so the rename stays within
    // one folder.
    partial += ".partial";
    try {
        write_xlsx(partial, rows);
        fs::rename(partial, path);
    } catch (const std::exception& e) {
        // The non-throwing overload keeps a failed removal from replacing the original error.
        std::error_code ignored;
        fs::remove(partial, ignored);
        // A failed rename is reworded to name the target path; other exceptions pass on unchanged.
        if (dynamic_cast<const fs::filesystem_error*>(&e))
            throw std::runtime_error("не удалось записать " + path.string() + ": " +
                                     static_cast<const fs::filesystem_error&>(e).code().message());
        throw;
    }
}

}  // namespace orvalis::analysis

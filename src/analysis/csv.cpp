#include "analysis/csv.hpp"

#include <algorithm>

#include "analysis/marking_code.hpp"
#include "common/utf8.hpp"

namespace orvalis::analysis {

std::string csv_field(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(text);
    std::string out = "\"";
    for (char c : text) {
        if (c == '"') out += '"';
        out += c;
    }
    out += '"';
    return out;
}

std::string csv_row(const std::vector<std::string_view>& fields) {
    std::string row;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) row += ',';
        row += csv_field(fields[i]);
    }
    row += "\r\n";
    return row;
}

namespace {

// Whether a line of a code file is one code as it stands rather than a CSV row.
bool whole_code_line(std::string_view line) {
    return line.find('\x1d') != std::string_view::npos || check_marking_code(common::trim(line)).ok;
}

// A row's first field and the offset (in the text after a byte-order mark) where the row starts.
struct Field {
    std::string text;
    std::size_t row_start;
};

// The first field of every row; with `codes_whole`, a line that starts a row
// and passes whole_code_line is that row's field as it stands.
std::vector<Field> first_fields(std::string_view text, bool codes_whole) {
    // Excel's "CSV UTF-8" starts with a byte-order mark; it is no part of the first code.
    if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
    enum class State { RowStart, FieldStart, InField, InQuoted, QuoteInQuoted };
    std::vector<Field> firsts;
    std::string field;
    bool first_field = true;
    std::size_t row_start = 0;
    State state = State::RowStart;
    const auto end_field = [&] {
        if (first_field) firsts.push_back({field, row_start});
        first_field = false;
        field.clear();
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        if (codes_whole && state == State::RowStart) {
            const std::size_t line_end = std::min(text.find_first_of("\r\n", i), text.size());
            const std::string_view line = text.substr(i, line_end - i);
            if (!line.empty() && whole_code_line(line)) {
                firsts.push_back({std::string(line), i});
                i = line_end;  // the line break, if any, ends the row below
                if (i == text.size()) break;
            }
        }
        const char c = text[i];
        if (state == State::RowStart) row_start = i;
        if (state == State::InQuoted) {
            if (c == '"') {
                state = State::QuoteInQuoted;
            } else {
                field += c;
            }
        } else if (state == State::QuoteInQuoted && c == '"') {  // a doubled quote
            field += '"';
            state = State::InQuoted;
        } else if (c == '\n' || c == '\r') {
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            if (state != State::RowStart) end_field();  // an empty line gives no row
            first_field = true;
            state = State::RowStart;
        } else if (c == ',') {
            end_field();
            state = State::FieldStart;
        } else if (c == '"' && (state == State::RowStart || state == State::FieldStart)) {
            state = State::InQuoted;
        } else {  // text, also text after a closing quote
            field += c;
            state = State::InField;
        }
    }
    if (state != State::RowStart) end_field();
    return firsts;
}

std::vector<std::string> texts_of(std::vector<Field> fields) {
    std::vector<std::string> texts;
    texts.reserve(fields.size());
    for (auto& f : fields) texts.push_back(std::move(f.text));
    return texts;
}

}  // namespace

std::vector<std::string> csv_first_fields(std::string_view text) { return texts_of(first_fields(text, false)); }

std::vector<std::string> code_file_entries(std::string_view text) { return texts_of(first_fields(text, true)); }

std::vector<CodeFileEntry> code_file_lines(std::string_view text) {
    if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
    std::vector<CodeFileEntry> entries;
    long line = 1;
    std::size_t at = 0;  // line breaks before `at` are counted in `line`
    for (auto& f : first_fields(text, true)) {
        for (; at < f.row_start; ++at) {
            const char c = text[at];
            if (c == '\n' || (c == '\r' && (at + 1 >= text.size() || text[at + 1] != '\n'))) ++line;
        }
        entries.push_back({std::move(f.text), line});
    }
    return entries;
}

}  // namespace orvalis::analysis

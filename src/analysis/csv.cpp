#include "analysis/csv.hpp"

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

std::vector<std::string> csv_first_fields(std::string_view text) {
    // Excel's "CSV UTF-8" starts with a byte-order mark; it is no part of the first code.
    if (text.starts_with(UTF8_BOM)) text.remove_prefix(UTF8_BOM.size());
    enum class State { RowStart, FieldStart, InField, InQuoted, QuoteInQuoted };
    std::vector<std::string> firsts;
    std::string field;
    bool first_field = true;
    State state = State::RowStart;
    const auto end_field = [&] {
        if (first_field) firsts.push_back(field);
        first_field = false;
        field.clear();
    };

    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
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

}  // namespace orvalis::analysis

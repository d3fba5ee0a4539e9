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
    enum class State { RowStart, FieldStart, InField, InQuoted, QuoteInQuoted };
    std::vector<std::string> firsts;
    std::string field;
    int field_no = 0;  // fields finished in the current row
    State state = State::RowStart;

    const auto end_field = [&] {
        if (field_no == 0) firsts.push_back(field);
        ++field_no;
        field.clear();
    };
    const auto end_row = [&] {
        field_no = 0;
        state = State::RowStart;
    };

    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        const bool line_end = c == '\n' || c == '\r';
        const std::size_t line_end_len = (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ? 2 : 1;
        switch (state) {
            case State::RowStart:
                if (line_end) {  // an empty line: no row
                    i += line_end_len;
                    continue;
                }
                [[fallthrough]];
            case State::FieldStart:
                if (c == '"') {
                    state = State::InQuoted;
                } else if (c == ',') {
                    end_field();
                    state = State::FieldStart;
                } else if (line_end) {
                    end_field();
                    end_row();
                    i += line_end_len;
                    continue;
                } else {
                    field += c;
                    state = State::InField;
                }
                break;
            case State::InField:
                if (c == ',') {
                    end_field();
                    state = State::FieldStart;
                } else if (line_end) {
                    end_field();
                    end_row();
                    i += line_end_len;
                    continue;
                } else {
                    field += c;
                }
                break;
            case State::InQuoted:
                if (c == '"') {
                    state = State::QuoteInQuoted;
                } else {
                    field += c;
                }
                break;
            case State::QuoteInQuoted:
                if (c == '"') {  // a doubled quote
                    field += '"';
                    state = State::InQuoted;
                } else if (c == ',') {
                    end_field();
                    state = State::FieldStart;
                } else if (line_end) {
                    end_field();
                    end_row();
                    i += line_end_len;
                    continue;
                } else {  // text after the closing quote belongs to the field
                    field += c;
                    state = State::InField;
                }
                break;
        }
        ++i;
    }
    if (state != State::RowStart) end_field();
    return firsts;
}

}  // namespace orvalis::analysis

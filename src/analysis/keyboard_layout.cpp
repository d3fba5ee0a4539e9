#include "analysis/keyboard_layout.hpp"

namespace orvalis::analysis {

namespace {

struct Key {
    std::string_view russian;  // one character, UTF-8
    char latin;
};

// Each key's character in the Russian layout beside the one it types in the
// Latin layout, unshifted and then with Shift. Keys typing the same character
// in both (digits, "!", "%", "*", "(", ")", "-", "_", "=", "+", "\\") are not
// listed.
constexpr Key KEYS[] = {
    // letters, unshifted
    {"й", 'q'}, {"ц", 'w'}, {"у", 'e'}, {"к", 'r'}, {"е", 't'}, {"н", 'y'}, {"г", 'u'}, {"ш", 'i'},
    {"щ", 'o'}, {"з", 'p'}, {"х", '['}, {"ъ", ']'}, {"ф", 'a'}, {"ы", 's'}, {"в", 'd'}, {"а", 'f'},
    {"п", 'g'}, {"р", 'h'}, {"о", 'j'}, {"л", 'k'}, {"д", 'l'}, {"ж", ';'}, {"э", '\''}, {"я", 'z'},
    {"ч", 'x'}, {"с", 'c'}, {"м", 'v'}, {"и", 'b'}, {"т", 'n'}, {"ь", 'm'}, {"б", ','}, {"ю", '.'},
    {"ё", '`'},
    // letters with Shift
    {"Й", 'Q'}, {"Ц", 'W'}, {"У", 'E'}, {"К", 'R'}, {"Е", 'T'}, {"Н", 'Y'}, {"Г", 'U'}, {"Ш", 'I'},
    {"Щ", 'O'}, {"З", 'P'}, {"Х", '{'}, {"Ъ", '}'}, {"Ф", 'A'}, {"Ы", 'S'}, {"В", 'D'}, {"А", 'F'},
    {"П", 'G'}, {"Р", 'H'}, {"О", 'J'}, {"Л", 'K'}, {"Д", 'L'}, {"Ж", ':'}, {"Э", '"'}, {"Я", 'Z'},
    {"Ч", 'X'}, {"С", 'C'}, {"М", 'V'}, {"И", 'B'}, {"Т", 'N'}, {"Ь", 'M'}, {"Б", '<'}, {"Ю", '>'},
    {"Ё", '~'},
    // punctuation on other keys: "." and "," share the key of "/", the rest
    // are the digit row's and the backslash key's shifted characters
    {".", '/'}, {",", '?'}, {"\"", '@'}, {"№", '#'}, {";", '$'}, {":", '^'}, {"?", '&'}, {"/", '|'},
};

// The Latin character of the key typing the character at the start of `text`
// in the Russian layout, and that character's length in bytes.
struct Match {
    char latin;
    std::size_t length;
};

std::optional<Match> key_at(std::string_view text) {
    for (const Key& k : KEYS)
        if (text.starts_with(k.russian)) return Match{k.latin, k.russian.size()};
    return std::nullopt;
}

}  // namespace

std::optional<std::string> latin_from_russian_layout(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool changed = false;
    while (!text.empty()) {
        if (const std::optional<Match> m = key_at(text)) {
            out += m->latin;
            text.remove_prefix(m->length);
            changed = true;
        } else {
            out += text.front();  // any other byte, whole characters byte by byte
            text.remove_prefix(1);
        }
    }
    if (!changed) return std::nullopt;
    return out;
}

}  // namespace orvalis::analysis

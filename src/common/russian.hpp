// Counts and numbers as Russian writes them: the noun's form after a count
// (1 файл, 2 файла, 5 файлов, 21 файл, 11 файлов), thousands set apart by a
// narrow space (12 358) and a decimal comma (7,5 %). Every count the window and
// the terminal show goes through here; the tagged diagnostic lines keep their
// own fixed texts, which scripts read.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::common {

// A noun's three forms after a number: one (1, 21, 101), few (2–4, 22–24),
// many (0, 5–20, 25–30, 111).
struct Noun {
    std::string_view one;
    std::string_view few;
    std::string_view many;
};

namespace nouns {
inline constexpr Noun CODE{"код", "кода", "кодов"};
inline constexpr Noun FILE{"файл", "файла", "файлов"};
inline constexpr Noun PDF_FILE{"PDF-файл", "PDF-файла", "PDF-файлов"};
inline constexpr Noun PAGE{"страница", "страницы", "страниц"};
inline constexpr Noun LABEL{"этикетка", "этикетки", "этикеток"};
inline constexpr Noun KEY{"ключ", "ключа", "ключей"};
inline constexpr Noun PORT{"порт", "порта", "портов"};
inline constexpr Noun ERROR{"ошибка", "ошибки", "ошибок"};
inline constexpr Noun DUPLICATE{"дубль", "дубля", "дублей"};
inline constexpr Noun REPEAT{"повторение", "повторения", "повторений"};
inline constexpr Noun LAUNCH{"запуск", "запуска", "запусков"};
inline constexpr Noun LINE{"строка", "строки", "строк"};
inline constexpr Noun UNIQUE_CODE{"уникальный код", "уникальных кода", "уникальных кодов"};
}  // namespace nouns

// The form of `noun` that follows `n`.
std::string_view plural(long long n, const Noun& noun);

// "12 358": the digits with a narrow no-break space (U+202F) between thousands.
std::string number(long long n);

// "12 358 кодов": number(n), a space, the noun's form.
std::string count(long long n, const Noun& noun);

// "7,5": `value` rounded to `digits` places after a decimal comma, thousands
// set apart as in number(); trailing zeros kept ("7,0").
std::string decimal(double value, int digits = 1);

// "7,5 %": decimal(value, digits), a no-break space and the sign.
std::string percent(double value, int digits = 1);

}  // namespace orvalis::common

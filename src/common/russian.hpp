// Counts and numbers as Russian writes them: the noun's form after a count
// (1 файл, 2 файла, 5 файлов, 21 файл, 11 файлов), thousands set apart by a
// narrow space (12 358) and a decimal comma (7,5 %). Every count the window and
// the terminal show goes through here; the tagged diagnostic lines keep their
// own fixed texts, which scripts read.
#pragma once

#include <string>
#include <string_view>

namespace orvalis::common {

// A word's three forms after a number: one (1, 21, 101), few (2–4, 22–24),
// many (0, 5–20, 25–30, 111).
struct Forms {
    std::string_view one;
    std::string_view few;
    std::string_view many;
};

namespace nouns {
inline constexpr Forms CODE{"код", "кода", "кодов"};
inline constexpr Forms FILE{"файл", "файла", "файлов"};
inline constexpr Forms PAGE{"страница", "страницы", "страниц"};
inline constexpr Forms LABEL{"этикетка", "этикетки", "этикеток"};
inline constexpr Forms KEY{"ключ", "ключа", "ключей"};
inline constexpr Forms PORT{"порт", "порта", "портов"};
inline constexpr Forms PRINTER{"принтер", "принтера", "принтеров"};
inline constexpr Forms SCAN{"скан", "скана", "сканов"};
inline constexpr Forms DUPLICATE{"дубль", "дубля", "дублей"};
inline constexpr Forms REPEAT{"повторение", "повторения", "повторений"};
inline constexpr Forms UNIQUE_CODE{"уникальный код", "уникальных кода", "уникальных кодов"};
// After "из" and "в": "из 1 файла", "из 5 файлов"; "в 1 файле", "в 3 файлах".
inline constexpr Forms CODE_OF{"кода", "кодов", "кодов"};
inline constexpr Forms FILE_OF{"файла", "файлов", "файлов"};
inline constexpr Forms FILE_IN{"файле", "файлах", "файлах"};
}  // namespace nouns

// A verb before a count of a masculine noun: "Найден 1 код", "Найдено 5 кодов".
namespace verbs {
inline constexpr Forms FOUND{"Найден", "Найдено", "Найдено"};
inline constexpr Forms FOUND_LOWER{"найден", "найдено", "найдено"};
inline constexpr Forms PROCESSED{"Обработан", "Обработано", "Обработано"};
inline constexpr Forms EXPORTED{"Экспортирован", "Экспортировано", "Экспортировано"};
// Before a count of a feminine noun: "Напечатана 1 этикетка", "Напечатаны 2 этикетки".
inline constexpr Forms PRINTED{"Напечатана", "Напечатаны", "Напечатано"};
}  // namespace verbs

// The form that goes with `n`.
std::string_view plural(long long n, const Forms& forms);

// "12 358": the digits with a narrow no-break space (U+202F) between thousands.
std::string number(long long n);

// "12 358 кодов": number(n), a space, the form that goes with it.
std::string count(long long n, const Forms& forms);

// "7,5": `value` rounded to `digits` places after a decimal comma, thousands
// set apart as in number(); trailing zeros kept ("7,0").
std::string decimal(double value, int digits = 1);

// "7,5 %": decimal(value, digits), a no-break space and the sign.
std::string percent(double value, int digits = 1);

}  // namespace orvalis::common

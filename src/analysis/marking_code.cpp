#include "analysis/marking_code.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace orvalis::analysis {
namespace {

constexpr char GS = '\x1D';

// ---------------------------------------------------------------------------
// Application identifiers the program knows. `predefined` marks the ones whose
// length GS1 fixes by their first two digits (01, 11, 17, 31nn): they need no
// separator after them. Every other field runs to the next GS or to the end.
struct AiRule {
    std::string_view ai;
    std::uint8_t min_len;
    std::uint8_t max_len;  // equal to min_len for a fixed length
    bool digits_only;
    bool predefined;
    std::string_view name;  // as the reasons name it
};

constexpr AiRule AIS[] = {
    {"01", 14, 14, true, true, "GTIN (01)"},
    {"21", 1, 20, false, false, "серийного номера (21)"},
    {"91", 1, 90, false, false, "ключа проверки (91)"},
    {"92", 1, 90, false, false, "криптоподписи (92)"},
    {"93", 1, 90, false, false, "кода проверки (93)"},
    {"8005", 6, 6, true, false, "цены (8005)"},
    {"3103", 6, 6, true, true, "веса (3103)"},
    {"17", 6, 6, true, true, "срока годности (17)"},
    {"11", 6, 6, true, true, "даты производства (11)"},
    {"10", 1, 20, false, false, "номера партии (10)"},
    {"240", 1, 30, false, false, "дополнительного кода товара (240)"},
    {"7003", 10, 10, true, false, "срока годности с временем (7003)"},
};

enum AiIndex : std::uint8_t { AI_01, AI_21, AI_91, AI_92, AI_93, AI_8005 };

// The crypto tail of a group's codes.
enum class Tail : std::uint8_t { Key91Sig92, Check93 };

constexpr std::size_t KEY_91_LEN = 4;
constexpr std::size_t CHECK_93_LEN = 4;
constexpr std::size_t SIG_92_LEN = 44;
constexpr std::size_t SIG_92_LONG_LEN = 88;

// ---------------------------------------------------------------------------
// Product groups: the serial's length and the crypto tail of their codes.
// When a code's serial length and tail fit several rows, the group is left
// unnamed; any length of the rows with that tail is accepted.
struct GroupFormat {
    std::string_view name;
    Tail tail;
    std::uint8_t serial_len;
    bool needs_price;  // (8005) present
};

constexpr GroupFormat GROUPS[] = {
    // Постановление Правительства РФ от 05.07.2019 № 860 (обувные товары).
    {"обувь", Tail::Key91Sig92, 13, false},
    // Постановление Правительства РФ от 31.12.2019 № 1956 (товары лёгкой промышленности).
    {"одежда и товары лёгкой промышленности", Tail::Key91Sig92, 13, false},
    // Постановление Правительства РФ от 31.12.2019 № 1958 (шины и покрышки).
    {"шины", Tail::Key91Sig92, 13, false},
    // Постановление Правительства РФ от 31.12.2019 № 1957 (духи и туалетная вода).
    {"духи и туалетная вода", Tail::Key91Sig92, 13, false},
    // Постановление Правительства РФ от 31.12.2019 № 1953 (фотокамеры и лампы-вспышки).
    {"фототовары", Tail::Key91Sig92, 13, false},
    // Постановление Правительства РФ от 14.12.2018 № 1556 (лекарственные препараты).
    {"лекарства", Tail::Key91Sig92, 13, false},
    // Постановление Правительства РФ от 15.12.2020 № 2099 (молочная продукция):
    // 6 знаков — по образцам кодов группы (продукция с коротким сроком годности).
    {"молочная продукция", Tail::Check93, 6, false},
    {"молочная продукция", Tail::Check93, 13, false},
    // Постановление Правительства РФ от 31.05.2021 № 841 (упакованная вода);
    // длина серийного номера — по образцам кодов группы.
    {"упакованная вода", Tail::Check93, 13, false},
    // Постановление Правительства РФ от 30.11.2022 № 2173 (пиво и слабоалкогольные
    // напитки); длина серийного номера — по образцам кодов группы.
    {"пиво", Tail::Check93, 13, false},
    // Постановление Правительства РФ от 28.02.2019 № 224 (табачная продукция):
    // блок — 7 знаков, максимальная розничная цена (8005), код проверки (93).
    {"табачный блок", Tail::Check93, 7, true},
    // Постановление Правительства РФ от 31.05.2023 № 886 (БАД); формат кода —
    // по образцам кодов группы.
    {"БАД", Tail::Check93, 13, false},
    // Антисептики и дезинфицирующие средства: по образцам кодов группы.
    {"антисептики", Tail::Check93, 13, false},
};

// The 29-character tobacco pack code (Постановление № 224): GTIN, serial,
// coded maximum retail price, check code — no identifiers, no separators.
constexpr std::string_view PACK_GROUP = "табачная пачка";
constexpr std::size_t PACK_LEN = 29;
constexpr std::size_t PACK_SERIAL_LEN = 7;
constexpr std::size_t PACK_PRICE_LEN = 4;

constexpr std::size_t GTIN_LEN = 14;

// Every serial length any group uses, for telling a lost separator.
constexpr std::array<std::size_t, 3> ALL_SERIAL_LENS = {6, 7, 13};

constexpr bool every_group_length_listed() {
    for (const GroupFormat& g : GROUPS)
        if (std::find(ALL_SERIAL_LENS.begin(), ALL_SERIAL_LENS.end(), g.serial_len) == ALL_SERIAL_LENS.end()) return false;
    return true;
}
static_assert(every_group_length_listed(), "ALL_SERIAL_LENS must hold every serial length of GROUPS, ascending");

// ---------------------------------------------------------------------------
// The GS1 set of 82 characters for alphanumeric fields.
constexpr std::array<bool, 256> make_cset82() {
    std::array<bool, 256> t{};
    for (int c = '0'; c <= '9'; ++c) t[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) t[c] = true;
    for (int c = 'a'; c <= 'z'; ++c) t[c] = true;
    for (char c : std::string_view("!\"%&'()*+,-./:;<=>?_")) t[static_cast<unsigned char>(c)] = true;
    return t;
}
constexpr std::array<bool, 256> CSET82 = make_cset82();

bool in_cset82(char c) { return CSET82[static_cast<unsigned char>(c)]; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view s) {
    for (char c : s)
        if (!is_digit(c)) return false;
    return true;
}

bool all_cset82(std::string_view s) {
    for (char c : s)
        if (!in_cset82(c)) return false;
    return true;
}

// GS1 mod-10: weights 3, 1, 3… from the digit left of the check digit.
bool gtin_check_digit_ok(std::string_view digits) {
    int sum = 0;
    const std::size_t n = digits.size() - 1;
    for (std::size_t i = 0; i < n; ++i) sum += (digits[n - 1 - i] - '0') * (i % 2 == 0 ? 3 : 1);
    return (10 - sum % 10) % 10 == digits[n] - '0';
}

// Up to `max` printable ASCII characters of `s`, for quoting in a reason
// (never cuts a multi-byte character or shows a control byte).
std::string_view quotable(std::string_view s, std::size_t max = 8) {
    std::size_t n = 0;
    while (n < s.size() && n < max && s[n] >= 0x20 && s[n] < 0x7F) ++n;
    return s.substr(0, n);
}

// "1 знак", "2 знака", "5 знаков".
std::string chars(std::size_t n) {
    const std::size_t d = n % 10, dd = n % 100;
    const char* word = d == 1 && dd != 11 ? " знак" : d >= 2 && d <= 4 && (dd < 12 || dd > 14) ? " знака" : " знаков";
    return std::to_string(n) + word;
}

CodeCheck failed(CodeFault fault, std::string reason) { return {false, fault, std::move(reason), {}}; }

CodeCheck passed(std::string_view group) { return {true, CodeFault::None, {}, std::string(group)}; }

// ---------------------------------------------------------------------------
struct Field {
    const AiRule* rule = nullptr;
    std::string_view value;
    std::size_t end = 0;  // offset in the code just past the value
};

constexpr std::size_t MAX_FIELDS = 12;

struct Fields {
    std::array<Field, MAX_FIELDS> items{};
    std::size_t count = 0;
};

const AiRule* match_ai(std::string_view rest) {
    for (const AiRule& s : AIS)
        if (rest.substr(0, s.ai.size()) == s.ai) return &s;
    return nullptr;
}

std::size_t ai_index(const AiRule* s) { return static_cast<std::size_t>(s - AIS); }

std::string name_of(const Field& f) { return std::string(f.rule->name); }

CodeCheck check_fields(std::string_view code, std::size_t pos, Fields fields);

// A field whose value came out longer than it may be: when cutting it at one
// of `lens` leaves the rest a well-formed code, the separator after it was
// lost. Returns true and fills `out` then.
template <std::size_t N>
bool lost_separator(std::string_view code, const Fields& fields, std::size_t i, const std::array<std::size_t, N>& lens,
                    CodeCheck& out) {
    const Field& f = fields.items[i];
    const std::size_t value_start = f.end - f.value.size();
    for (std::size_t len : lens) {
        if (len == 0 || len >= f.value.size()) continue;
        Fields head = fields;
        head.count = i + 1;
        head.items[i].value = f.value.substr(0, len);
        head.items[i].end = value_start + len;
        const CodeCheck rest = check_fields(code, value_start + len, head);
        // A rest that parses up to its own lost separator or cut end still shows where this one belonged.
        if (rest.ok || rest.fault == CodeFault::MissingSeparator || rest.fault == CodeFault::Truncated) {
            out = failed(CodeFault::MissingSeparator, "нет разделителя GS после " + name_of(f) + ": за ним сразу идёт «" +
                                                          std::string(quotable(code.substr(value_start + len))) + "…»");
            return true;
        }
    }
    return false;
}

// Parses the element string from `pos` after the fields already taken, then
// checks the whole code.
CodeCheck check_fields(std::string_view code, std::size_t pos, Fields fields) {
    // --- parsing
    while (pos < code.size()) {
        const std::string_view rest = code.substr(pos);
        const AiRule* rule = match_ai(rest);
        if (rule == nullptr) {
            const std::string_view shown = quotable(rest, 4);
            if (shown.empty()) return failed(CodeFault::UnknownAi, "после поля " + name_of(fields.items[fields.count - 1]) +
                                                                     " стоит недопустимый символ");
            return failed(CodeFault::UnknownAi,
                          "неизвестный идентификатор применения в начале «" + std::string(shown) + "…» после поля " +
                              name_of(fields.items[fields.count - 1]));
        }
        if (fields.count == MAX_FIELDS) return failed(CodeFault::NotMarkingCode, "не код маркировки: слишком много полей");
        pos += rule->ai.size();
        std::size_t end;
        if (rule->predefined) {
            if (code.size() - pos < rule->max_len)
                return failed(CodeFault::Truncated, "код обрезан: в поле " + std::string(rule->name) + " " +
                                                        chars(code.size() - pos) + " из " +
                                                        std::to_string(rule->max_len));
            end = pos + rule->max_len;
        } else {
            end = code.find(GS, pos);
            if (end == std::string_view::npos) end = code.size();
        }
        if (end == pos) {
            if (end == code.size())
                return failed(CodeFault::Truncated, "код обрезан: после идентификатора поля " + std::string(rule->name) +
                                                        " нет значения");
            return failed(CodeFault::FieldValue, "пустое значение " + std::string(rule->name));
        }
        fields.items[fields.count++] = {rule, code.substr(pos, end - pos), end};
        pos = end;
        if (pos < code.size() && code[pos] == GS) {
            ++pos;
            if (pos == code.size())
                return failed(CodeFault::Truncated, "код обрезан: после разделителя GS ничего нет");
        }
    }

    // --- the GTIN
    const std::string_view gtin = fields.items[0].value;
    if (!all_digits(gtin)) return failed(CodeFault::Gtin, "GTIN (01) должен состоять из 14 цифр");
    if (!gtin_check_digit_ok(gtin))
        return failed(CodeFault::GtinCheckDigit, "неверная контрольная цифра GTIN " + std::string(gtin));

    // --- each field on its own
    std::array<const Field*, std::size(AIS)> by_ai{};
    for (std::size_t i = 0; i < fields.count; ++i) {
        const Field& f = fields.items[i];
        const std::size_t k = ai_index(f.rule);
        if (by_ai[k] != nullptr) return failed(CodeFault::FieldValue, "поле " + name_of(f) + " повторяется");
        by_ai[k] = &f;
        if (i == 0) continue;
        const bool last = i + 1 == fields.count && f.end == code.size();
        const std::size_t n = f.value.size();
        CodeCheck lost;
        switch (k) {
        case AI_21:
            if (std::find(ALL_SERIAL_LENS.begin(), ALL_SERIAL_LENS.end(), n) == ALL_SERIAL_LENS.end() &&
                lost_separator(code, fields, i, ALL_SERIAL_LENS, lost))
                return lost;
            if (!all_cset82(f.value))
                return failed(CodeFault::SerialCharset,
                              "в серийном номере (21) недопустимый символ: разрешены латинские буквы, цифры и "
                              "знаки !\"%&'()*+,-./:;<=>?_");
            break;  // its length is checked against the groups below
        case AI_91:
        case AI_93: {
            const std::size_t want = k == AI_91 ? KEY_91_LEN : CHECK_93_LEN;
            if (n > want && lost_separator(code, fields, i, std::array<std::size_t, 1>{want}, lost)) return lost;
            if (!all_cset82(f.value)) return failed(CodeFault::CryptoTail, "недопустимый символ в поле " + name_of(f));
            if (n < want && last)
                return failed(CodeFault::Truncated, "код обрезан: в поле " + name_of(f) + " " + chars(n) + " из " +
                                                        std::to_string(want));
            if (n != want)
                return failed(CodeFault::CryptoTail, "длина " + name_of(f) + " — " + chars(n) +
                                                         ", а должна быть " + std::to_string(want));
            break;
        }
        case AI_92:
            if (n != SIG_92_LEN && n != SIG_92_LONG_LEN && n > SIG_92_LEN &&
                lost_separator(code, fields, i, std::array<std::size_t, 2>{SIG_92_LEN, SIG_92_LONG_LEN}, lost))
                return lost;
            if (!all_cset82(f.value)) return failed(CodeFault::CryptoTail, "недопустимый символ в криптоподписи (92)");
            if (n < SIG_92_LEN && last)
                return failed(CodeFault::Truncated, "код обрезан: в криптоподписи (92) " + chars(n) + " из 44");
            if (n != SIG_92_LEN && n != SIG_92_LONG_LEN)
                return failed(CodeFault::CryptoTail, "длина криптоподписи (92) — " + chars(n) +
                                                         ", а должна быть 44 или 88");
            break;
        default: {
            const AiRule& s = *f.rule;
            if (n > s.max_len && s.min_len == s.max_len &&
                lost_separator(code, fields, i, std::array<std::size_t, 1>{s.max_len}, lost))
                return lost;
            if (n < s.min_len && last && s.min_len == s.max_len)
                return failed(CodeFault::Truncated, "код обрезан: в поле " + name_of(f) + " " + chars(n) + " из " +
                                                        std::to_string(s.max_len));
            if (n < s.min_len || n > s.max_len) {
                const std::string want = s.min_len == s.max_len ? std::to_string(s.max_len)
                                                                : "не больше " + std::to_string(s.max_len);
                return failed(CodeFault::FieldValue, "длина " + name_of(f) + " — " + chars(n) +
                                                         ", а должна быть " + want);
            }
            if (s.digits_only ? !all_digits(f.value) : !all_cset82(f.value))
                return failed(CodeFault::FieldValue, s.digits_only ? "значение " + name_of(f) + " должно состоять из цифр"
                                                                   : "недопустимый символ в значении " + name_of(f));
        }
        }
    }

    // --- the code as a whole
    const Field* serial = by_ai[AI_21];
    if (serial == nullptr) return failed(CodeFault::Serial, "нет серийного номера (21)");
    const bool has91 = by_ai[AI_91] != nullptr, has92 = by_ai[AI_92] != nullptr, has93 = by_ai[AI_93] != nullptr;
    if (!has91 && !has92 && !has93)
        return failed(CodeFault::CryptoTail,
                      "нет кода проверки: ожидается ключ проверки (91) с криптоподписью (92) или код проверки (93)");
    if (has93 && (has91 || has92))
        return failed(CodeFault::CryptoTail, "в коде сразу два кода проверки: (93) и (91)/(92)");
    if (has91 && !has92) {
        if (by_ai[AI_91]->end == code.size())
            return failed(CodeFault::Truncated, "код обрезан: после ключа проверки (91) нет криптоподписи (92)");
        return failed(CodeFault::CryptoTail, "нет криптоподписи (92) к ключу проверки (91)");
    }
    if (has92 && !has91) return failed(CodeFault::CryptoTail, "нет ключа проверки (91) к криптоподписи (92)");

    const Tail tail = has93 ? Tail::Check93 : Tail::Key91Sig92;
    const bool has_price = by_ai[AI_8005] != nullptr;
    const std::size_t n = serial->value.size();
    std::string_view group;
    bool length_known = false, group_unique = true;
    for (const GroupFormat& g : GROUPS) {
        if (g.tail != tail || g.serial_len != n) continue;
        length_known = true;
        if (g.needs_price && !has_price) continue;
        if (!group.empty() && group != g.name) group_unique = false;
        group = g.name;
    }
    if (!length_known) {
        // The lengths of this tail's rows, ascending: "6, 7 или 13".
        std::array<std::size_t, ALL_SERIAL_LENS.size()> lens{};
        std::size_t count = 0;
        for (std::size_t len : ALL_SERIAL_LENS)
            for (const GroupFormat& g : GROUPS)
                if (g.tail == tail && g.serial_len == len) {
                    lens[count++] = len;
                    break;
                }
        std::string listed;
        for (std::size_t i = 0; i < count; ++i)
            listed += (i == 0 ? "" : i + 1 == count ? " или " : ", ") + std::to_string(lens[i]);
        return failed(CodeFault::Serial, "серийный номер (21) из " + chars(n) + ", а в кодах с " +
                                             (tail == Tail::Check93 ? "кодом проверки (93)" : "криптоподписью (92)") +
                                             " он из " + listed + " знаков");
    }
    return passed(group_unique ? group : std::string_view());
}

CodeCheck check_pack_code(std::string_view code) {
    const std::string_view gtin = code.substr(0, GTIN_LEN);
    if (!gtin_check_digit_ok(gtin))
        return failed(CodeFault::GtinCheckDigit, "неверная контрольная цифра GTIN " + std::string(gtin));
    const std::string_view serial = code.substr(GTIN_LEN, PACK_SERIAL_LEN);
    const std::string_view price = code.substr(GTIN_LEN + PACK_SERIAL_LEN, PACK_PRICE_LEN);
    const std::string_view check = code.substr(GTIN_LEN + PACK_SERIAL_LEN + PACK_PRICE_LEN);
    if (!all_cset82(serial))
        return failed(CodeFault::SerialCharset, "в серийном номере кода пачки недопустимый символ");
    if (!all_cset82(price)) return failed(CodeFault::FieldValue, "недопустимый символ в цене кода пачки");
    if (!all_cset82(check)) return failed(CodeFault::CryptoTail, "недопустимый символ в коде проверки кода пачки");
    return passed(PACK_GROUP);
}

// A GTIN of 13 digits right before (21): what a code shows when a digit of
// the GTIN was dropped.
bool short_gtin(std::string_view code) {
    if (code.size() < 2 + 13 + 2 || code.substr(15, 2) != "21") return false;
    const std::string_view digits = code.substr(2, 13);
    return all_digits(digits) && gtin_check_digit_ok(digits);
}

}  // namespace

std::optional<FieldShape> field_shape_at(std::string_view rest) {
    const AiRule* rule = match_ai(rest);
    if (rule == nullptr) return std::nullopt;
    return FieldShape{rule->ai.size(), rule->min_len, rule->max_len, rule->predefined};
}

CodeCheck check_marking_code(std::string_view code) {
    if (code.substr(0, 3) == "]d2" || code.substr(0, 3) == "]C1") code.remove_prefix(3);
    if (!code.empty() && code.front() == GS) code.remove_prefix(1);
    if (code.empty()) return failed(CodeFault::NotMarkingCode, "не код маркировки: пустой текст");

    const bool leading_gtin = code.size() >= GTIN_LEN && all_digits(code.substr(0, GTIN_LEN));
    const bool gs1_start = code.substr(0, 2) == "01";
    if (code.size() == PACK_LEN && leading_gtin && code.find(GS) == std::string_view::npos &&
        !(gs1_start && code.substr(16, 2) == "21" && gtin_check_digit_ok(code.substr(2, GTIN_LEN))))
        return check_pack_code(code);

    if (!gs1_start) {
        if (all_digits(code) && (code.size() == 8 || code.size() == 12 || code.size() == 13 || code.size() == 14))
            return failed(CodeFault::NotMarkingCode,
                          "не код маркировки: " + std::to_string(code.size()) + " цифр — это штрихкод товара (EAN/GTIN)");
        return failed(CodeFault::NotMarkingCode, "не код маркировки: код должен начинаться с GTIN (01)");
    }

    CodeCheck r = check_fields(code, 0, Fields{});
    if (!r.ok && (r.fault == CodeFault::Gtin || r.fault == CodeFault::GtinCheckDigit || r.fault == CodeFault::UnknownAi ||
                  r.fault == CodeFault::Truncated) &&
        short_gtin(code))
        return failed(CodeFault::Gtin, "в GTIN (01) 13 цифр вместо 14");
    return r;
}

}  // namespace orvalis::analysis

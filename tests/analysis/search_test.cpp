#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "analysis/keyboard_layout.hpp"
#include "analysis/search.hpp"

namespace orvalis::analysis {
namespace {

std::vector<std::string> codes_of(const std::vector<CodeRow>& rows) {
    std::vector<std::string> v;
    for (const auto& r : rows) v.emplace_back(r.code);
    return v;
}

using Codes = std::vector<std::string>;

// The filter shares its analyzer: a copy of `a`, owned by the filter alone.
std::shared_ptr<const CodeAnalyzer> shared(const CodeAnalyzer& a) { return std::make_shared<const CodeAnalyzer>(a); }

// A(1), B(3), C(1), D(2): duplicates B and D.
CodeAnalyzer abcd() {
    CodeAnalyzer a;
    a.add_batch({"A", "B", "C", "B", "D", "B", "D"});
    return a;
}

TEST(CodeFilter, EmptyMap) {
    const CodeAnalyzer a;
    const CodeFilter f(shared(a));
    EXPECT_TRUE(f.search("").empty());
    EXPECT_TRUE(f.latest(100).empty());
    const auto s = f.get_stats_by_type();
    EXPECT_EQ(s.total + s.valid + s.duplicate + s.error, 0);
}

TEST(CodeFilter, FilterTypesAndOrder) {
    const CodeAnalyzer a = abcd();
    const CodeFilter f(shared(a));
    const struct {
        FilterType filter;
        Codes expected;
    } cases[] = {{FilterType::All, {"B", "D", "A", "C"}},
                 {FilterType::Valid, {"A", "C"}},
                 {FilterType::Duplicates, {"B", "D"}},
                 {FilterType::Errors, {}}};
    for (const auto& c : cases)
        EXPECT_EQ(codes_of(f.search("", c.filter)), c.expected) << filter_type_name(c.filter);
    const auto rows = f.search("");
    EXPECT_EQ(rows[0].count, 3);
    EXPECT_EQ(rows[0].status, CodeStatus::Duplicate);
    EXPECT_EQ(rows[2].status, CodeStatus::Valid);
    const auto s = f.get_stats_by_type();
    EXPECT_EQ(s.total, 4);
    EXPECT_EQ(s.duplicate, 2);
    EXPECT_EQ(s.valid, 2);
    EXPECT_EQ(s.error, 0);
}

TEST(CodeFilter, SharedCodesAreThoseReadFromMoreThanOneFile) {
    auto a = std::make_shared<CodeAnalyzer>();
    a->add_batch({"A", "B", "B", "C"}, "one.pdf");  // B twice in one file: a duplicate, not shared
    a->add_batch({"C", "D"}, "two.pdf");
    a->add_batch({"C", "A"}, "three.pdf");
    const CodeFilter f(a);
    EXPECT_EQ(codes_of(f.search("", FilterType::Shared)), (Codes{"C", "A"}));
    EXPECT_EQ(f.sources_of("C"), (std::vector<std::string>{"one.pdf", "two.pdf", "three.pdf"}));
    EXPECT_TRUE(f.sources_of("nowhere").empty());
    EXPECT_EQ(a->get_stats().shared_codes, 2);
}

TEST(CodeFilter, FilterTypeNamesAreTheTextsShown) {
    const std::pair<FilterType, std::string_view> cases[] = {{FilterType::All, "all"},
                                                             {FilterType::Duplicates, "duplicates"},
                                                             {FilterType::Errors, "errors"},
                                                             {FilterType::Valid, "valid"},
                                                             {FilterType::Shared, "shared"}};
    for (const auto& [type, name] : cases) EXPECT_EQ(filter_type_name(type), name);
}

TEST(CodeFilter, QueryMatchesAnywhereIgnoringCase) {
    CodeAnalyzer a;
    a.add_batch({"01XXABcd", "0104ab", "Код-ЁЖ", "ΣΑΣ", "other"});
    const CodeFilter f(shared(a));
    const struct {
        const char* query;
        Codes expected;
    } cases[] = {
        {"ab", {"01XXABcd", "0104ab"}},
        {"  AB\t", {"01XXABcd", "0104ab"}},  // the query is trimmed
        {"ёж", {"Код-ЁЖ"}},
        {"КОД", {"Код-ЁЖ"}},
        {"σας", {"ΣΑΣ"}},  // final sigma
        {"zz", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(codes_of(f.search(c.query)), c.expected) << c.query;
}

TEST(CodeFilter, Suggestions) {
    CodeAnalyzer a;
    Codes batch;
    for (int i = 0; i < 12; ++i) batch.push_back("a" + std::to_string(i));
    batch.push_back("a5");  // a duplicate comes first
    batch.push_back("b1");
    a.add_batch(batch);
    const CodeFilter f(shared(a));
    EXPECT_TRUE(f.get_autocomplete_suggestions("").empty());
    EXPECT_TRUE(f.get_autocomplete_suggestions("a").empty());
    const auto eight = f.get_autocomplete_suggestions("a ");  // a letter and a space: suggestions for "a"
    ASSERT_EQ(eight.size(), 8u);
    EXPECT_EQ(eight[0], "⚠️ a5");
    EXPECT_EQ(eight[1], "✓ a0");
    EXPECT_EQ(eight[7], "✓ a7");
    const auto spaces = f.get_autocomplete_suggestions("  ");  // the whole sorted list
    ASSERT_EQ(spaces.size(), 8u);
    EXPECT_EQ(spaces[0], "⚠️ a5");
    EXPECT_EQ(f.get_autocomplete_suggestions("b1"), Codes{"✓ b1"});
    EXPECT_EQ(f.get_autocomplete_suggestions("a1", FilterType::All, 2), (Codes{"✓ a1", "✓ a10"}));
    EXPECT_TRUE(f.get_autocomplete_suggestions("ж").empty());  // one character, two bytes
}

// A keyboard-mode scanner drops the group separators, and with the Russian
// layout active it types the same keys as Cyrillic letters and punctuation.
// Either way the code read from the file must still be found.
CodeAnalyzer scanned_codes() {
    CodeAnalyzer a;
    a.add_batch({"0104600000000017215Abc", "0104600000000024215xyz\x1D" "93dGVz", "0104600000000031215q/w.\x1D" "91EE06\x1D" "92ab",
                 "other"});
    return a;
}

// A query and what it lists (codes, or suggestion lines).
struct QueryCase {
    const char* query;
    Codes expected;
};

TEST(CodeFilter, FindsCodesTypedByAKeyboardScanner) {
    const CodeFilter f(shared(scanned_codes()));
    const QueryCase cases[] = {
        // separators left out of the query, or typed where the code has none
        {"0104600000000024215xyz93dGVz", {"0104600000000024215xyz\x1D" "93dGVz"}},
        {"xyz93d", {"0104600000000024215xyz\x1D" "93dGVz"}},
        {"0104600000000017215\x1D" "Abc", {"0104600000000017215Abc"}},
        {"0104600000000031215q/w.91EE0692ab", {"0104600000000031215q/w.\x1D" "91EE06\x1D" "92ab"}},
        // the same keys in the Russian layout, lower and upper case
        {"0104600000000017215Фис", {"0104600000000017215Abc"}},
        {"0104600000000017215ФИС", {"0104600000000017215Abc"}},
        {"0104600000000017215фис", {"0104600000000017215Abc"}},
        {"215чня93вПМя", {"0104600000000024215xyz\x1D" "93dGVz"}},
        // punctuation that sits on other keys: "/" is typed as "." and "." as "ю"
        {"0104600000000031215й.цю91УУ0692фи", {"0104600000000031215q/w.\x1D" "91EE06\x1D" "92ab"}},
        // neither the query as typed nor its Latin form is in any code
        {"0104600000000017215Фыс", {}},
        {"жжж", {}},
        {"xyz\x1D" "94", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(codes_of(f.search(c.query)), c.expected) << c.query;
}

TEST(CodeFilter, SuggestsStoredCodesForScannerTypedQueries) {
    const CodeFilter f(shared(scanned_codes()));
    const QueryCase cases[] = {
        {"15xyz93", {"✓ 0104600000000024215xyz\x1D" "93dGVz"}},
        {"215Фис", {"✓ 0104600000000017215Abc"}},
        {"ИС", {"✓ 0104600000000017215Abc"}},
        {"йю", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(f.get_autocomplete_suggestions(c.query), c.expected) << c.query;
}

TEST(KeyboardLayout, RussianLayoutTextBecomesTheSameKeysInLatin) {
    const struct {
        const char* typed;
        std::optional<std::string> latin;
    } cases[] = {
        {"йцукенгшщзхъ фывапролджэ ячсмитьбю.ё", "qwertyuiop[] asdfghjkl;' zxcvbnm,./`"},
        {"ЙЦУКЕНГШЩЗХЪ ФЫВАПРОЛДЖЭ ЯЧСМИТЬБЮ,Ё", "QWERTYUIOP{} ASDFGHJKL:\" ZXCVBNM<>?~"},
        {"!\"№;%:?*()-_=+\\/", "!@#$%^&*()-_=+\\|"},
        {"0104600000000017215Фис", "0104600000000017215Abc"},
        {"21Ф\x1D" "91", "21A\x1D" "91"},  // a separator stays
        {"Σж\xFF", "Σ;\xFF"},             // other characters and stray bytes stay
        {"0104600000000017215Abc", std::nullopt},
        {"Σ!1", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(latin_from_russian_layout(c.typed), c.latin) << c.typed;
}

TEST(CodeFilter, LatestIsNewestFirstWithoutSorting) {
    CodeAnalyzer a;
    Codes batch;
    for (int i = 0; i < 30; ++i) batch.push_back("c" + std::to_string(i));
    batch.push_back("c3");
    a.add_batch(batch);
    const CodeFilter f(shared(a));
    for (long limit : {100L, 0L, -1L}) {
        const auto rows = f.latest(limit);
        ASSERT_EQ(rows.size(), 30u);
        EXPECT_EQ(rows.front().code, "c29");
        EXPECT_EQ(rows.back().code, "c0");
    }
    EXPECT_EQ(codes_of(f.latest(3)), (Codes{"c29", "c28", "c27"}));
    EXPECT_EQ(f.latest(30).back().status, CodeStatus::Valid);
    EXPECT_EQ(f.latest(30)[26].status, CodeStatus::Duplicate);  // c3
}

TEST(CodeFilter, ErrorOutranksDuplicateAndStatusesAreFixedAtConstruction) {
    auto a = std::make_shared<CodeAnalyzer>(abcd());
    a->errors.push_back({"B", "не код маркировки: нет GTIN"});
    a->errors.push_back({"not in the map", "не код маркировки"});
    const CodeFilter f(a);
    EXPECT_EQ(f.status_of("B"), CodeStatus::Error);
    EXPECT_EQ(f.error_reason("B"), "не код маркировки: нет GTIN");
    EXPECT_EQ(f.error_reason("D"), "");
    EXPECT_EQ(codes_of(f.search("", FilterType::Errors)), Codes{"B"});
    EXPECT_EQ(codes_of(f.search("")), (Codes{"B", "D", "A", "C"}));
    const auto s = f.get_stats_by_type();
    EXPECT_EQ(s.error, 1);
    EXPECT_EQ(s.duplicate, 1);
    EXPECT_EQ(s.valid, 2);
    EXPECT_EQ(f.get_display_list(), (Codes{"❌ B (ошибка)", "⚠️ D (дубль: 2x)", "✓ A ", "✓ C "}));

    a->add_batch({"A", "E"});  // A becomes a duplicate after the filter was made
    EXPECT_EQ(f.status_of("A"), CodeStatus::Valid);
    EXPECT_EQ(f.search("e").size(), 1u);
    EXPECT_EQ(CodeFilter(a).status_of("A"), CodeStatus::Duplicate);
}

// The window drops its run's analyzer when the next run starts; a filter (and
// the rows it listed) made over it must stay readable.
TEST(CodeFilter, KeepsItsAnalyzerAliveAfterEveryOtherOwnerLetGo) {
    auto a = std::make_shared<CodeAnalyzer>(abcd());
    const CodeFilter f(a);
    const std::weak_ptr<CodeAnalyzer> watch = a;
    a.reset();
    EXPECT_FALSE(watch.expired());
    EXPECT_EQ(codes_of(f.search("b")), Codes{"B"});
    EXPECT_EQ(f.analyzer().all_codes.size(), 4u);
    EXPECT_EQ(f.shared_analyzer().get(), watch.lock().get());
}

// A folder run counts each file into a copy of the previous snapshot and lets
// the old one go; the copy must find its codes by its own texts.
TEST(CodeFilter, ACopiedAnalyzerCountsOnAfterItsOriginalIsGone) {
    auto first = std::make_shared<CodeAnalyzer>();
    first->add_batch({"A", "B"}, "a.pdf");
    auto next = std::make_shared<CodeAnalyzer>(*first);
    first.reset();
    next->add_batch({"A", "C"}, "b.pdf");
    EXPECT_EQ(next->all_codes.size(), 3u);
    EXPECT_EQ(next->duplicates, Codes{"A"});
    const CodeFilter f(next);
    EXPECT_EQ(codes_of(f.search("", FilterType::Duplicates)), Codes{"A"});
    EXPECT_EQ(next->code_sources.at("A"), (Codes{"a.pdf", "b.pdf"}));
}

TEST(CodeFilter, NullAnalyzerIsAnEmptyOne) {
    const CodeFilter f(nullptr);
    EXPECT_TRUE(f.search("").empty());
    EXPECT_TRUE(f.latest(10).empty());
    EXPECT_EQ(f.get_stats_by_type().total, 0);
}

}  // namespace
}  // namespace orvalis::analysis

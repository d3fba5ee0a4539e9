// The generator's randomised variants: a seed gives one document and one only,
// its truth is exactly the symbols on the pages in reading order, the symbols
// lie on their page without covering one another, and each variant keeps to
// the sizes and counts it promises. Nothing here renders or reads a page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>

#include "analysis/marking_code.hpp"
#include "support/label_pdf.hpp"

namespace orvalis::fixtures {
namespace {

struct Expected {
    Variant variant;
    int min_codes, max_codes;          // on every page that holds codes
    double min_side_mm, max_side_mm;   // of every symbol
    bool foreign_symbols;              // may hold symbols that are not marking codes
};

void PrintTo(const Expected& e, std::ostream* os) { *os << variant_name(e.variant); }

constexpr double kAny = std::numeric_limits<double>::infinity();

const Expected kExpected[] = {
    {Variant::SmallSheet, 50, 91, 8, 12, false},
    {Variant::Sizes, 35, 96, 8, 30, true},
    {Variant::BigTilted, 12, 18, 16, 44, false},
    {Variant::Raster, 12, 40, 0, kAny, false},
    {Variant::PackedMixed, 77, 187, 16, 24, false},
    {Variant::PhonePhoto, 1, 1, 0, kAny, false},
    {Variant::Captioned, 24, 60, 0, kAny, false},
};

std::string name_of(const ::testing::TestParamInfo<Expected>& info) {
    std::string n = variant_name(info.param.variant);
    std::erase(n, '-');
    return n;
}

// A symbol's extent on the page as shown: its square turned about its centre.
struct Box {
    double x0, y0, x1, y1;
};

Box box_of(const Symbol& sym) {
    const double side = symbol_modules(sym) * sym.module_mm, half = side / 2;
    const double a = sym.rotate_deg * M_PI / 180;
    const double reach = half * (std::abs(std::cos(a)) + std::abs(std::sin(a)));
    const double cx = sym.x_mm + half, cy = sym.y_mm + half;
    return {cx - reach, cy - reach, cx + reach, cy + reach};
}

constexpr double kTouch = 1e-6;  // edge to edge is not covering

bool overlap(const Box& a, const Box& b) {
    return a.x0 < b.x1 - kTouch && b.x0 < a.x1 - kTouch && a.y0 < b.y1 - kTouch && b.y0 < a.y1 - kTouch;
}

// `b` follows `a` in reading order: on the same row (their heights overlap)
// and to its right, or on a later row (below its middle line).
bool follows(const Box& a, const Box& b) {
    const bool same_row = a.y0 < b.y1 && b.y0 < a.y1;
    if (same_row) return b.x0 >= a.x1 - kTouch;
    return b.y0 >= (a.y0 + a.y1) / 2;
}

class VariantDocument : public ::testing::TestWithParam<Expected> {};

TEST_P(VariantDocument, SameSeedSameDocumentOtherSeedAnother) {
    const Variant v = GetParam().variant;
    const Document a = make_variant_document(v, 2, 5), b = make_variant_document(v, 2, 5);
    ASSERT_EQ(a.pages.size(), b.pages.size());
    EXPECT_EQ(a.truth, b.truth);
    for (std::size_t p = 0; p < a.pages.size(); ++p) {
        const auto& sa = a.pages[p].page.symbols;
        const auto& sb = b.pages[p].page.symbols;
        ASSERT_EQ(sa.size(), sb.size());
        for (std::size_t i = 0; i < sa.size(); ++i) {
            EXPECT_EQ(sa[i].x_mm, sb[i].x_mm);
            EXPECT_EQ(sa[i].y_mm, sb[i].y_mm);
            EXPECT_EQ(sa[i].module_mm, sb[i].module_mm);
            EXPECT_EQ(sa[i].rotate_deg, sb[i].rotate_deg);
        }
        EXPECT_EQ(a.pages[p].scan.seed, b.pages[p].scan.seed);
        EXPECT_EQ(a.pages[p].photo.tilt_deg, b.pages[p].photo.tilt_deg);
    }
    EXPECT_NE(make_variant_document(v, 2, 6).truth, a.truth);
}

TEST_P(VariantDocument, TruthIsEverySymbolInReadingOrderOnItsPage) {
    const Expected& e = GetParam();
    for (unsigned seed : {1u, 2u, 3u}) {
        const Document doc = make_variant_document(e.variant, 3, seed);
        ASSERT_EQ(doc.truth.size(), doc.pages.size());
        int label_pages = 0;
        for (std::size_t p = 0; p < doc.pages.size(); ++p) {
            const Page& page = doc.pages[p].page;
            const auto& truth = doc.truth[p];
            const std::string where = std::string(variant_name(e.variant)) + " seed " + std::to_string(seed) +
                                      " page " + std::to_string(p + 1);
            std::vector<std::string> payloads;
            for (const Symbol& s : page.symbols) payloads.push_back(s.payload);
            EXPECT_EQ(truth, payloads) << where;
            if (truth.empty()) continue;
            ++label_pages;
            EXPECT_GE(static_cast<int>(truth.size()), e.min_codes) << where;
            EXPECT_LE(static_cast<int>(truth.size()), e.max_codes) << where;
            std::vector<Box> boxes;
            for (const Symbol& s : page.symbols) boxes.push_back(box_of(s));
            for (std::size_t i = 0; i < boxes.size(); ++i) {
                const Box& b = boxes[i];
                EXPECT_TRUE(b.x0 >= 0 && b.y0 >= 0 && b.x1 <= page.width_mm && b.y1 <= page.height_mm)
                    << where << " symbol " << i + 1 << " leaves the page";
                if (i > 0) {
                    EXPECT_TRUE(follows(boxes[i - 1], b)) << where << " symbol " << i + 1 << " out of order";
                }
                for (std::size_t j = i + 1; j < boxes.size(); ++j)
                    EXPECT_FALSE(overlap(b, boxes[j])) << where << " symbols " << i + 1 << " and " << j + 1;
            }
        }
        EXPECT_EQ(label_pages, 3) << variant_name(e.variant) << " seed " << seed;
        // Only the captioned sheets add pages: a cover and a blank page.
        EXPECT_LE(doc.pages.size(), e.variant == Variant::Captioned ? 5u : 3u);
    }
}

TEST_P(VariantDocument, CodesAreUniqueMarkingCodesOfThePromisedSides) {
    const Expected& e = GetParam();
    for (unsigned seed : {1u, 2u}) {
        const Document doc = make_variant_document(e.variant, 2, seed);
        const auto codes = all_codes(doc);
        EXPECT_EQ(std::set<std::string>(codes.begin(), codes.end()).size(), codes.size());
        for (const PageOut& out : doc.pages)
            for (const Symbol& s : out.page.symbols) {
                const double side = symbol_modules(s) * s.module_mm;
                EXPECT_GE(side, e.min_side_mm - 1e-9) << variant_name(e.variant);
                EXPECT_LE(side, e.max_side_mm + 1e-9) << variant_name(e.variant);
                const auto check = analysis::check_marking_code(s.payload);
                if (e.foreign_symbols && !s.gs1) {
                    EXPECT_EQ(check.fault, analysis::CodeFault::NotMarkingCode) << s.payload;
                    EXPECT_EQ(s.payload.find_first_not_of("0123456789"), std::string::npos) << s.payload;
                } else {
                    EXPECT_TRUE(check.ok) << variant_name(e.variant) << ": " << check.reason;
                }
            }
    }
}

INSTANTIATE_TEST_SUITE_P(Variants, VariantDocument, ::testing::ValuesIn(kExpected), name_of);

TEST(Variants, EveryVariantHasItsNameBack) {
    for (Variant v : all_variants()) EXPECT_EQ(variant_from_name(variant_name(v)), v);
    EXPECT_THROW(variant_from_name("a4x24"), std::invalid_argument);
    for (Layout l : all_layouts()) EXPECT_THROW(variant_from_name(layout_name(l)), std::invalid_argument);
}

// Rasters keep to 150 to 300 dpi; a scanned page gives 3 to 6 pixels a
// module, an embedded image 4 dots a module at that resolution.
TEST(Variants, RasterResolutionsKeepToTheirRange) {
    for (unsigned seed = 1; seed <= 6; ++seed)
        for (const PageOut& out : make_variant_document(Variant::Raster, 3, seed).pages) {
            const double module = out.page.symbols.at(0).module_mm;
            if (out.scanned) {
                EXPECT_GE(out.scan.dpi, 150);
                EXPECT_LE(out.scan.dpi, 300);
                EXPECT_GE(module / 25.4 * out.scan.dpi, 3 - 1e-9) << seed;
                EXPECT_LE(module / 25.4 * out.scan.dpi, 6 + 1e-9) << seed;
            } else {
                EXPECT_EQ(out.page.symbols[0].drawing, Drawing::Image);
                EXPECT_GE(4 * 25.4 / module, 150 - 1e-9) << seed;
                EXPECT_LE(4 * 25.4 / module, 300 + 1e-9) << seed;
            }
        }
}

// The sizes sheets reach from the smallest symbols (16 modules or fewer) to
// 64 modules and more, and hold symbols that are no marking codes.
TEST(Variants, SizesSpanSmallToLargeSymbols) {
    int smallest = 1000, largest = 0, foreign = 0;
    for (unsigned seed = 1; seed <= 4; ++seed)
        for (const PageOut& out : make_variant_document(Variant::Sizes, 2, seed).pages)
            for (const Symbol& s : out.page.symbols) {
                smallest = std::min(smallest, symbol_modules(s));
                largest = std::max(largest, symbol_modules(s));
                foreign += s.gs1 ? 0 : 1;
            }
    EXPECT_LE(smallest, 16);
    EXPECT_GE(largest, 64);
    EXPECT_GT(foreign, 0);
}

// A symbol asked to have at least n modules gets the smallest square size of
// at least n that holds it, never a smaller one.
TEST(Variants, FixedSymbolSizeIsTheSmallestFittingSquare) {
    std::mt19937 rng(3);
    Symbol sym{make_marking_code(rng, CodeForm::Short)};
    const int natural = symbol_modules(sym);
    const struct {
        int asked, got;
    } cases[] = {{0, natural}, {natural, natural}, {33, 36}, {64, 64}, {65, 72}};
    for (const auto& c : cases) {
        sym.min_modules = c.asked;
        EXPECT_EQ(symbol_modules(sym), c.got) << c.asked;
    }
}

}  // namespace
}  // namespace orvalis::fixtures

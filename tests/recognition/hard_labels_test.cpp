// The hard label files of the generator, each read fully as a whole document:
// worn thermal prints, large tilted symbols, photos, inverted symbols, packed
// symbols and pages stored with a /Rotate.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "recognition/extraction.hpp"
#include "recognition/page_decoder.hpp"
#include "support/test_support.hpp"

namespace orvalis::recognition {
namespace {
using fixtures::Layout;
using fixtures::PageOut;
using fixtures::Symbol;
using fixtures::Variant;
using test::TempDir;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

ExtractionOutcome outcome_quietly(const std::filesystem::path& pdf, int jobs) {
    CaptureStdout();
    try {
        auto outcome = extract_codes_from_pdf(pdf.string(), {}, nullptr, jobs);
        GetCapturedStdout();
        return outcome;
    } catch (...) {
        GetCapturedStdout();
        throw;
    }
}

std::vector<std::string> extract_quietly(const std::filesystem::path& pdf, int jobs) {
    return outcome_quietly(pdf, jobs).codes;
}

class HardLayout : public ::testing::TestWithParam<Layout> {};

TEST_P(HardLayout, EveryCodeInReadingOrder) {
    TempDir dir;
    const auto doc = fixtures::make_document(GetParam(), 4, 21);
    const auto pdf = test::write_label_pdf(dir, "hard.pdf", doc.pages);
    EXPECT_EQ(extract_quietly(pdf, 2), fixtures::all_codes(doc)) << fixtures::layout_name(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Layouts, HardLayout, ::testing::ValuesIn(fixtures::hard_layouts()), [](const auto& info) {
    std::string n = fixtures::layout_name(info.param);
    std::erase(n, '-');
    return n;
});

// Sheets of the kinds other tools make: frames and captions close to the
// symbols, symbols of several sizes on one sheet, large tilted symbols, more
// symbols on a page than on the first, symbols of mixed sizes packed edge to
// edge (rows touching, so that edges run on into neighbours), small symbols
// whose text touches their frames, photos whose symbol reads only enlarged or
// hides in the dark ground around the label. Each must give every code in
// reading order, whatever its first page led the run to expect. Small sheets
// of 6 pages: a page of more labels than the first (72 against 60), whose
// last rows come after the page reached its expectation; a label whose text
// touches its frame's side and joins it to the label below. Seed 8 at 3
// pages: a row of labels that their text joins into one long region comes
// after its page reached the first page's count. Packed seed 20, one page:
// read again larger, the page shows a symbol's corner close to a symbol read
// before, whose place at the first zoom is known only roughly. Photo seeds
// 17 (its first page), 13 (pages 4 and 5), 10 (page 3) and 11 (page 2): out
// of focus by about half a module, read only by their module grids; seed 11's
// under a perspective that only the inner lines of its four data regions
// hold. Raster seed 16 at 3 pages: on a scanned page of 40 labels after a
// first of 24, a symbol joined to its frame's lines near the page's edge is
// met after the page reached 24 and shows a finder only inside its block.
// Raster seed 169 at 3 pages: on the last page, a symbol joined to its
// frame's lines shows no place of a symbol's shape; its slot in the sheet's
// grid, drawn closer, reads.
TEST(OtherSheets, EveryCodeInReadingOrder) {
    const struct {
        Variant variant;
        unsigned seed;
        int pages = 2;
    } cases[] = {
        {Variant::Captioned, 3},       {Variant::Captioned, 5},      {Variant::Sizes, 1},
        {Variant::BigTilted, 2},       {Variant::BigTilted, 4},      {Variant::Raster, 2},
        {Variant::PackedMixed, 6},     {Variant::PackedMixed, 14},   {Variant::PackedMixed, 20, 1},
        {Variant::SmallSheet, 8, 3},   {Variant::SmallSheet, 4, 6},  {Variant::SmallSheet, 13, 6},
        {Variant::PhonePhoto, 6},      {Variant::PhonePhoto, 7},     {Variant::PhonePhoto, 17, 1},
        {Variant::PhonePhoto, 13, 5},  {Variant::PhonePhoto, 10, 3},  {Variant::PhonePhoto, 11, 2},
        {Variant::Raster, 16, 3},      {Variant::Raster, 169, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fixtures::variant_name(c.variant)) + " seed " + std::to_string(c.seed));
        TempDir dir;
        const auto doc = fixtures::make_variant_document(c.variant, c.pages, c.seed);
        const auto pdf = test::write_label_pdf(dir, "sheet.pdf", doc.pages);
        EXPECT_EQ(extract_quietly(pdf, 2), fixtures::all_codes(doc));
    }
}

// A page that gives fewer codes than it holds is named short, never passed
// over as complete, whichever reading misses the code: raster seeds 176 and
// 307 at 3 pages, scanned sheets of 40 labels with symbols that no reading
// reads. (Raster seed 82, whose last page was once called rightly short at
// 39 of 40, its missing symbol joined to its frame and showing no place when
// drawn again larger, now reads whole.)
TEST(OtherSheets, APageThatGivesFewerCodesThanItHoldsIsNamedShort) {
    const struct {
        Variant variant;
        unsigned seed;
        int pages;
    } cases[] = {{Variant::Raster, 176, 3}, {Variant::Raster, 307, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fixtures::variant_name(c.variant)) + " seed " + std::to_string(c.seed));
        TempDir dir;
        const auto doc = fixtures::make_variant_document(c.variant, c.pages, c.seed);
        const ExtractionOutcome out = outcome_quietly(test::write_label_pdf(dir, "sheet.pdf", doc.pages), 2);
        const std::set<std::string> read(out.codes.begin(), out.codes.end());
        ASSERT_LT(read.size(), fixtures::all_codes(doc).size()) << "every code read: the case shows nothing";
        for (int p = 0; p < static_cast<int>(doc.truth.size()); ++p) {
            const auto& truth = doc.truth[p];
            const auto missed = std::count_if(truth.begin(), truth.end(), [&](const auto& t) { return !read.count(t); });
            if (missed == 0) continue;
            const auto named = std::find_if(out.short_pages.begin(), out.short_pages.end(),
                                            [&](const auto& s) { return s.first == p + 1; });
            ASSERT_TRUE(named != out.short_pages.end()) << "page " << p + 1 << " misses " << missed;
            EXPECT_EQ(named->second, static_cast<int>(truth.size() - missed)) << "page " << p + 1;
        }
    }
}

// Documents whose pages give every code they hold: none is named short,
// whatever else shows on it. Photo seed 15 at 3 pages: photos of one label
// each on a dark, unevenly lit desk, whose mottled shade, split by a
// threshold of its own, makes patches with edges like a finder's; its
// first page was once taken to hold two codes and every page after it named
// short. Raster seed 193 at 3 pages: on its second page, read again larger,
// strokes of a label's text and frame a symbol's height long but a fifth of
// its width showed as places of a symbol.
TEST(OtherSheets, PagesThatGiveAllTheirCodesAreNotNamedShort) {
    const struct {
        Variant variant;
        unsigned seed;
        int pages, per_page;
    } cases[] = {{Variant::PhonePhoto, 15, 3, 1}, {Variant::Raster, 193, 3, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(fixtures::variant_name(c.variant)) + " seed " + std::to_string(c.seed));
        TempDir dir;
        const auto doc = fixtures::make_variant_document(c.variant, c.pages, c.seed);
        const ExtractionOutcome out = outcome_quietly(test::write_label_pdf(dir, "sheet.pdf", doc.pages), 2);
        EXPECT_EQ(out.codes, fixtures::all_codes(doc));
        EXPECT_EQ(out.expected_per_page, c.per_page);
        EXPECT_EQ(out.short_pages, (std::vector<std::pair<int, int>>{}));
    }
}

std::vector<std::string> decode_texts(const Image& img, int num_variants, int expected) {
    std::vector<std::string> texts;
    for (const auto& c : decode_page(img, "x", 3000, num_variants, expected, {}, [](std::string_view) {}))
        texts.push_back(c.text);
    return texts;
}

// Light modules on a dark square beside dark modules on white: both read, in
// reading order, already in the first pass (no variant needed).
TEST(InvertedSymbols, ReadBesideNormalOnes) {
    TempDir dir;
    std::mt19937 rng(17);
    PageOut page;
    page.page = {120, 60, {}, {}, {}};
    std::vector<std::string> truth;
    for (int i = 0; i < 3; ++i) {
        Symbol s;
        s.payload = fixtures::make_marking_code(rng, fixtures::CodeForm::Long);
        s.x_mm = 8 + i * 38;
        s.y_mm = 15;
        s.inverted = i != 1;
        s.dark_margin = 1 + i;
        truth.push_back(s.payload);
        page.page.symbols.push_back(s);
    }
    const Image img = test::render_pdf_page(test::write_label_pdf(dir, "inv.pdf", {page}), 0, 2.5);
    EXPECT_EQ(decode_texts(img, 0, 3), truth);
}

// A symbol beside its caption reads by its own block of ink, without the
// reader's search. A second symbol in the same region, whose edge a line of
// text touches, makes no block of its own: the region is then searched whole
// and both codes come out, in reading order.
TEST(SymbolsBesideText, ASymbolJoinedToItsTextIsStillRead) {
    TempDir dir;
    std::mt19937 rng(29);
    PageOut page;
    page.page = {90, 40, {}, {}, {}};
    std::vector<std::string> truth;
    double x = 8;
    for (int i = 0; i < 2; ++i) {
        Symbol s;
        s.payload = fixtures::make_marking_code(rng, fixtures::CodeForm::Short);
        s.module_mm = 0.4;
        s.x_mm = x;
        s.y_mm = 6;
        const double side = fixtures::symbol_modules(s) * s.module_mm;
        // The first symbol's caption stands clear below it; the second's
        // reaches up into its bottom edge.
        page.page.texts.push_back({s.payload.substr(0, 16), x, s.y_mm + side + (i == 0 ? 4.0 : 1.9), 9});
        x += side + 2 * s.module_mm;
        truth.push_back(s.payload);
        page.page.symbols.push_back(s);
    }
    const Image img = test::render_pdf_page(test::write_label_pdf(dir, "joined.pdf", {page}), 0, 2.5);
    EXPECT_EQ(decode_texts(img, 0, 2), truth);
}

// A phone photo of a label with two symbols, after a first page of one: once
// the page has the one code it is expected to hold, the other symbol, turned
// with the photo so that its finder's edges no longer lie along its box, is
// still read. Only the last page differs from the first.
TEST(PhotographedLabels, ASecondSymbolOnAPhotoAfterAPageOfOneIsRead) {
    for (const unsigned seed : {2u, 4u}) {
        TempDir dir;
        auto doc = fixtures::make_variant_document(Variant::PhonePhoto, 2, seed);
        PageOut& last = doc.pages.back();
        last.page.texts.clear();
        last.photo.blur_px = 0.3;
        Symbol second = last.page.symbols.front();
        second.x_mm += fixtures::symbol_modules(second) * second.module_mm + 3;
        std::mt19937 rng(seed);
        second.payload = fixtures::make_marking_code(rng, fixtures::CodeForm::Long);
        last.page.symbols.push_back(second);
        doc.truth.back().push_back(second.payload);
        std::vector<std::string> read = extract_quietly(test::write_label_pdf(dir, "photos.pdf", doc.pages), 2);
        std::vector<std::string> truth = fixtures::all_codes(doc);
        std::sort(read.begin(), read.end()), std::sort(truth.begin(), truth.end());
        EXPECT_EQ(read, truth) << "seed " << seed;
    }
}

// Rows of small symbols of mixed sizes packed edge to edge, as a tool that
// lines up images in rows makes them (modules of 0.34 mm, 2.4 pixels at zoom
// 2.5): the rows touch, and in each the symbols stand at its top, in its
// middle or at its bottom, so that a symbol's edges run on into its
// neighbours' or end beside a neighbour's corner. Every code comes out of
// the page's first reading, in reading order; nothing is left for a page
// read again, as a first page without an expectation may not be.
TEST(PackedRows, SymbolsOfMixedSizesAlignedAnyWayAllRead) {
    enum class Align { Top, Middle, Bottom };
    for (const Align align : {Align::Top, Align::Middle, Align::Bottom}) {
        SCOPED_TRACE(static_cast<int>(align));
        TempDir dir;
        std::mt19937 rng(40 + static_cast<unsigned>(align));
        PageOut page;
        page.page = {150, 120, {}, {}, {}};
        std::vector<std::vector<Symbol>> rows(4);
        for (auto& row : rows)
            for (int i = 0; i < 6; ++i) {
                Symbol s;
                const int kind = static_cast<int>(rng() % 3);
                s.payload = fixtures::make_marking_code(rng, kind == 0 ? fixtures::CodeForm::Short : fixtures::CodeForm::Long,
                                                        kind == 2 ? 44 : 0);
                s.module_mm = 25.4 * 4 / 300;
                row.push_back(s);
            }
        double top = 10;
        for (auto& row : rows) {
            double tallest = 0;
            for (const auto& s : row) tallest = std::max(tallest, fixtures::symbol_modules(s) * s.module_mm);
            double x = 10;
            for (auto& s : row) {
                const double side = fixtures::symbol_modules(s) * s.module_mm;
                s.x_mm = x;
                s.y_mm = top + (align == Align::Top ? 0 : align == Align::Middle ? (tallest - side) / 2 : tallest - side);
                x += side;
                page.page.symbols.push_back(s);
            }
            top += tallest;
        }
        // Rows top to bottom, each left to right: the order they were placed in.
        std::vector<std::string> truth;
        for (const auto& s : page.page.symbols) truth.push_back(s.payload);
        const Image img = test::render_pdf_page(test::write_label_pdf(dir, "rows.pdf", {page}), 0, 2.5);
        EXPECT_EQ(decode_texts(img, 6, 0), truth);
    }
}

// A tilted scan of 40 framed labels, read after a first page of 24: the
// frames are staircases, join the labels into nets and run from one symbol
// to the next; each symbol must still be found on its own, once the page
// has its 24 too. A frame's corner is no unread symbol: the page, read
// whole, leaves no place that would have it read again.
TEST(FramedScan, EveryLabelOfAPageFullerThanTheFirst) {
    TempDir dir;
    auto doc = fixtures::make_variant_document(Variant::Raster, 16, 3);
    ASSERT_EQ(doc.truth[0].size(), 24u);
    ASSERT_EQ(doc.truth[15].size(), 40u);
    ASSERT_TRUE(doc.pages[15].scanned);
    const Image img = test::render_pdf_page(test::write_label_pdf(dir, "scan.pdf", {doc.pages[15]}), 0, 2.5);
    std::vector<PixelBox> unread;
    std::vector<std::string> texts;
    for (const auto& c : decode_page(img, "x", 3000, 6, 24, {}, [](std::string_view) {}, std::nullopt, &unread))
        texts.push_back(c.text);
    EXPECT_EQ(texts, doc.truth[15]);
    EXPECT_TRUE(unread.empty()) << unread.size() << " places, the first at " << unread[0].x << "," << unread[0].y;
}

// A scanned page of 40 labels after a first of 24, two of whose symbols the
// remains of their frames join into one region: one reads when its place is
// drawn closer, the other shows no place of its own and is found only when
// the page is read again whole, as a page fuller than the first is.
TEST(FramedScan, APageFullerThanTheFirstWhosePlacesReadCloserIsReadWholeToo) {
    TempDir dir;
    auto doc = fixtures::make_variant_document(Variant::Raster, 17, 16);
    ASSERT_EQ(doc.truth[0].size(), 24u);
    ASSERT_EQ(doc.truth[16].size(), 40u);
    std::vector<std::string> truth = doc.truth[0];
    truth.insert(truth.end(), doc.truth[16].begin(), doc.truth[16].end());
    const auto pdf = test::write_label_pdf(dir, "scan.pdf", {doc.pages[0], doc.pages[16]});
    EXPECT_EQ(extract_quietly(pdf, 2), truth);
}

// Symbols touching each other in a block, with and without a thin gap.
TEST(PackedSymbols, EverySymbolOfTheBlock) {
    TempDir dir;
    std::mt19937 rng(23);
    for (double gap_modules : {0.0, 0.5, 1.0}) {
        PageOut page;
        page.page = {80, 80, {}, {}, {}};
        std::vector<std::string> truth;
        for (int i = 0; i < 9; ++i) {
            Symbol s;
            s.payload = fixtures::make_marking_code(rng, fixtures::CodeForm::Short);
            s.module_mm = 0.45;
            const double pitch = fixtures::symbol_modules(s) * s.module_mm + gap_modules * s.module_mm;
            s.x_mm = 10 + (i % 3) * pitch;
            s.y_mm = 10 + (i / 3) * pitch;
            truth.push_back(s.payload);
            page.page.symbols.push_back(s);
        }
        const Image img = test::render_pdf_page(test::write_label_pdf(dir, "packed.pdf", {page}), 0, 2.5);
        EXPECT_EQ(decode_texts(img, 6, 0), truth) << gap_modules;
    }
}

// A code is reported only when a reader's error correction accepted it: a
// symbol damaged within what its error correction repairs gives its code, one
// damaged beyond gives nothing, through every rescue and variant, with either
// engine, and never another code.
TEST(DamagedSymbols, RepairedOrNothingNeverAnotherCode) {
    TempDir dir;
    std::mt19937 rng(29);
    PageOut page;
    page.page = {110, 50, {}, {}, {}};
    std::vector<std::string> payloads;
    for (int i = 0; i < 2; ++i) {
        Symbol s;
        s.payload = fixtures::make_marking_code(rng, fixtures::CodeForm::Long);
        s.x_mm = 8 + i * 52;
        s.y_mm = 12;
        s.flipped_modules = i == 0 ? 12 : 400;
        s.flip_seed = 31 + i;
        payloads.push_back(s.payload);
        page.page.symbols.push_back(s);
    }
    const auto pdf = test::write_label_pdf(dir, "damaged.pdf", {page});
    for (Engine engine : {Engine::Zxing, Engine::Dmtx})
        for (double zoom : {2.0, 2.5, 3.75}) {
            if (engine == Engine::Dmtx && zoom != 2.5) continue;  // libdmtx takes its time-out on each pass
            test::EngineGuard guard(engine);
            const Image img = test::render_pdf_page(pdf, 0, zoom);
            EXPECT_EQ(decode_texts(img, 6, 2), std::vector<std::string>{payloads[0]})
                << engine_name(engine) << " at zoom " << zoom;
        }
}

}  // namespace
}  // namespace orvalis::recognition

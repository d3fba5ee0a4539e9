#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>

#include "recognition/label_grid.hpp"
#include "recognition/page_decoder.hpp"
#include "recognition/symbol_reader.hpp"
#include "support/test_support.hpp"

namespace orvalis::recognition {
namespace {
using fixtures::Layout;
using fixtures::PageOut;
using fixtures::Symbol;
using test::TempDir;

struct Traced {
    std::vector<std::string> codes;
    std::string trace;
};

Traced decode(const Image& img, const std::string& label, int num_variants, int expected,
              const StopCheck& stop = {}) {
    Traced t;
    const auto codes = decode_page(img, label, 3000, num_variants, expected, stop,
                                   [&t](std::string_view s) { t.trace.append(s); });
    for (const auto& c : codes) t.codes.push_back(c.text);
    return t;
}

// ---- every layout ---------------------------------------------------------

class LayoutPage : public ::testing::TestWithParam<Layout> {};

TEST_P(LayoutPage, AllSymbolsInReadingOrder) {
    TempDir dir;
    const auto doc = fixtures::make_document(GetParam(), 1, 11);
    const auto pdf = test::write_label_pdf(dir, "p.pdf", doc.pages);
    for (std::size_t i = 0; i < doc.pages.size(); ++i) {
        if (doc.truth[i].empty()) continue;
        const Image img = test::render_pdf_page(pdf, static_cast<int>(i), 2.5);
        const auto t = decode(img, "стр. " + std::to_string(i + 1), 6, 0);
        EXPECT_EQ(t.codes, doc.truth[i]) << fixtures::layout_name(GetParam()) << " page " << i + 1;
    }
}

INSTANTIATE_TEST_SUITE_P(Layouts, LayoutPage, ::testing::ValuesIn(fixtures::all_layouts()),
                         [](const auto& info) {
                             std::string n = fixtures::layout_name(info.param);
                             std::erase(n, '-');
                             return n;
                         });

TEST(PageDecoder, LabelPageAtFastZoom) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::Label58x40, 2, 5);
    const auto pdf = test::write_label_pdf(dir, "l.pdf", doc.pages);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(decode(test::render_pdf_page(pdf, i, 2.0), "x", 3, 1).codes, doc.truth[i]);
}

// Each code tells how far its symbol's sides turn from the page's axes,
// whichever way it is turned.
TEST(PageDecoder, CodesTellHowFarTheirSymbolsTurn) {
    TempDir dir;
    auto doc = fixtures::make_document(Layout::A4x24, 1, 9);
    const double turns[] = {0, 2, 4, -3, 30, -44, 93};
    // Turned far, a symbol would reach its label's frame and caption.
    doc.pages[0].page.frame_mm.clear(), doc.pages[0].page.texts.clear();
    auto& symbols = doc.pages[0].page.symbols;
    symbols.resize(std::size(turns));
    for (std::size_t i = 0; i < symbols.size(); ++i) symbols[i].rotate_deg = turns[i];
    const auto pdf = test::write_label_pdf(dir, "turned.pdf", doc.pages);
    const auto codes = decode_page(test::render_pdf_page(pdf, 0, 2.5), "x", 3000, 6, 0, {}, [](std::string_view) {});
    ASSERT_EQ(codes.size(), symbols.size());
    for (std::size_t i = 0; i < symbols.size(); ++i) {
        const auto code = std::find_if(codes.begin(), codes.end(), [&](const PageCode& c) {
            return c.text == doc.truth[0][i];
        });
        ASSERT_NE(code, codes.end());
        const double folded = std::fmod(std::abs(turns[i]), 90.0);
        EXPECT_NEAR(code->tilt, std::min(folded, 90 - folded), 0.7) << turns[i];
    }
}

// ---- payload rules ----------------------------------------------------------

TEST(PageDecoder, PayloadsAreDecodedTrimmedAndDeduplicated) {
    TempDir dir;
    std::mt19937 rng(3);
    const std::string gs1 = fixtures::make_marking_code(rng, fixtures::CodeForm::Long);
    ASSERT_NE(gs1.find('\x1d'), std::string::npos);
    PageOut page;
    page.page = {100, 100, {}, {}, {}};
    const auto put = [&](std::string payload, double x, double y, bool is_gs1) {
        Symbol s;
        s.payload = std::move(payload), s.x_mm = x, s.y_mm = y, s.module_mm = 0.5, s.gs1 = is_gs1;
        page.page.symbols.push_back(s);
    };
    put(gs1, 5, 5, true);                      // inner separators stay
    put("TRAILING\x1d", 55, 5, false);          // trailing separator goes
    put("caf\xE9 \xFF\xFE", 5, 55, false);      // invalid UTF-8
    put(gs1, 55, 55, true);                     // the same symbol again
    put(" \x1d ", 30, 80, false);               // nothing left after trimming
    const auto pdf = test::write_label_pdf(dir, "payloads.pdf", {page});
    const auto t = decode(test::render_pdf_page(pdf, 0, 2.5), "стр. 1 (анализ)", 6, 0);
    const std::vector<std::string> expected = {gs1, "TRAILING", "caf\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD"};
    EXPECT_EQ(t.codes, expected);
    EXPECT_EQ(t.trace, "[>] стр. 1 (анализ) [zxing x3]\n");
}

// ---- the loop ---------------------------------------------------------------

TEST(PageDecoder, BlankPageRunsNoPass) {
    TempDir dir;
    PageOut blank;
    blank.page = {210, 297, {}, {}, {}};
    const auto pdf = test::write_label_pdf(dir, "blank.pdf", {blank});
    int stop_calls = 0;
    const auto t = decode(test::render_pdf_page(pdf, 0, 2.0), "стр. 2", 3, 0, [&] { return ++stop_calls, false; });
    EXPECT_TRUE(t.codes.empty());
    EXPECT_EQ(t.trace, "[>] стр. 2 [пустая страница]\n");
    EXPECT_EQ(stop_calls, 0);
}

TEST(PageDecoder, ExpectationMetByFirstPassBuildsNoVariant) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::A4x24, 1, 2);
    const Image img = test::render_pdf_page(test::write_label_pdf(dir, "a.pdf", doc.pages), 0, 2.5);

    int stop_calls = 0;
    const auto counting = [&] { return ++stop_calls, false; };
    auto t = decode(img, "стр. 3", 6, 24, counting);
    EXPECT_EQ(t.codes, doc.truth[0]);
    EXPECT_EQ(t.trace, "[>] стр. 3 [zxing x24]\n");
    EXPECT_EQ(stop_calls, 0);

    // Without an expectation every variant is scanned.
    t = decode(img, "стр. 1 (анализ)", 6, 0, counting);
    EXPECT_EQ(t.codes, doc.truth[0]);
    EXPECT_EQ(stop_calls, 6);

    // A stop before the first variant returns what the first pass found.
    stop_calls = 0;
    t = decode(img, "стр. 1 (анализ)", 6, 0, [&] { return ++stop_calls, true; });
    EXPECT_EQ(t.codes, doc.truth[0]);
    EXPECT_EQ(stop_calls, 1);
}

// A page that holds fewer symbols than expected (empty label slots) costs
// no more than a full one, as long as nothing on it but the symbols read could
// be another: a pale symbol that only a variant shows is still read.
TEST(PageDecoder, ShortPageBuildsNoVariantUnlessAMarkIsLeft) {
    const std::string codes[] = {"0104600000000013215aaaa", "0104600000000020215bbbb", "0104600000000037215cccc"};
    const std::string pale = "0104600000000044215dddd";
    for (const bool with_pale : {false, true}) {
        SCOPED_TRACE(with_pale ? "a pale symbol" : "black symbols only");
        PageOut out;
        out.page = {100, 60, {}, {}, {}};
        for (int i = 0; i < 3; ++i) out.page.symbols.push_back(Symbol{codes[i], 8.0 + 30 * i, 8});
        if (with_pale) {
            Symbol s{pale, 38, 36};
            s.drawing = fixtures::Drawing::Image;
            s.ink = 200;  // paler than the first ink threshold ever reaches
            out.page.symbols.push_back(s);
        }
        TempDir dir;
        const Image img = test::render_pdf_page(test::write_label_pdf(dir, "s.pdf", {out}), 0, 2.5);
        int stop_calls = 0;
        const auto t = decode(img, "стр. 2", 6, 6, [&] { return ++stop_calls, false; });
        std::vector<std::string> want(std::begin(codes), std::end(codes));
        if (with_pale) want.push_back(pale);
        EXPECT_EQ(t.codes, want);
        if (!with_pale) {
            EXPECT_EQ(stop_calls, 0);
        }
    }
}

// A sheet of framed labels with text, below its expectation (fewer labels
// than the first page): its symbols fill every slot of their grid, and
// nothing else on it is a place of a symbol, so no variant is built. A slot
// that holds a symbol too pale for the page's threshold is not filled, and
// the variants read it.
TEST(PageDecoder, AShortSheetWhoseGridIsFullBuildsNoVariant) {
    for (const bool with_pale : {false, true}) {
        SCOPED_TRACE(with_pale ? "a pale symbol in a slot" : "every slot read");
        auto doc = fixtures::make_document(Layout::A4x24, 1, 2);
        if (with_pale) {
            auto& s = doc.pages[0].page.symbols[9];
            s.drawing = fixtures::Drawing::Image;
            s.ink = 200;  // paler than the first ink threshold ever reaches
        }
        TempDir dir;
        const Image img = test::render_pdf_page(test::write_label_pdf(dir, "s.pdf", doc.pages), 0, 2.5);
        int stop_calls = 0;
        const auto t = decode(img, "стр. 2", 6, 40, [&] { return ++stop_calls, false; });
        EXPECT_EQ(t.codes, doc.truth[0]);
        if (with_pale)
            EXPECT_GT(stop_calls, 0);
        else
            EXPECT_EQ(stop_calls, 0);
    }
}

TEST(PageDecoder, EngineNoneFindsNothing) {
    TempDir dir;
    const auto doc = fixtures::make_document(Layout::Label58x40, 1, 2);
    const Image img = test::render_pdf_page(test::write_label_pdf(dir, "l.pdf", doc.pages), 0, 2.0);
    test::EngineGuard none(Engine::None);
    const auto t = decode(img, "стр. 4", 3, 0);
    EXPECT_TRUE(t.codes.empty());
    EXPECT_EQ(t.trace, "[>] стр. 4\n");
}

TEST(PageDecoder, DmtxEngineKeepsSeparatorsAndReadingOrder) {
    TempDir dir;
    std::mt19937 rng(9);
    PageOut page;
    page.page = {90, 90, {}, {}, {}};
    std::vector<std::string> truth;
    for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 2; ++col) {
            Symbol s;
            s.payload = fixtures::make_marking_code(rng, fixtures::CodeForm::Short);
            s.x_mm = 5 + col * 45 + row * 3;  // rows slightly staggered
            s.y_mm = 5 + row * 45 + col * 2;
            s.module_mm = 0.5;
            truth.push_back(s.payload);
            page.page.symbols.push_back(s);
        }
    const Image img = test::render_pdf_page(test::write_label_pdf(dir, "d.pdf", {page}), 0, 2.5);
    test::EngineGuard dmtx(Engine::Dmtx);
    const auto t = decode(img, "стр. 1 (анализ)", 3, 4);
    EXPECT_EQ(t.codes, truth);
    EXPECT_EQ(t.trace, "[>] стр. 1 (анализ) [dmtx x4]\n");
}

TEST(ReadingOrder, RowsTopToBottomEachLeftToRight) {
    // Centres of a slightly rotated 3 × 2 grid, given in scrambled order.
    std::vector<PageCode> codes = {
        {"r2c1", 0.52, 0.415, 0.1}, {"r1c2", 0.70, 0.205, 0.1}, {"r2c0", 0.30, 0.41, 0.1},
        {"r1c0", 0.30, 0.20, 0.1},  {"r2c2", 0.70, 0.42, 0.1},  {"r1c1", 0.52, 0.215, 0.1},
    };
    sort_reading_order(codes);
    std::vector<std::string> order;
    for (const auto& c : codes) order.push_back(c.text);
    EXPECT_EQ(order, (std::vector<std::string>{"r1c0", "r1c1", "r1c2", "r2c0", "r2c1", "r2c2"}));
}

// ---- the label grid ---------------------------------------------------------

// Symbols of side 60 at a pitch of 100 (and 150 between rows), those of
// `missing` (row-major index) left out; `extra` added as they are.
std::vector<SymbolFind> grid_of(int cols, int rows, std::vector<int> missing, std::vector<SymbolFind> extra = {}) {
    std::vector<SymbolFind> out = std::move(extra);
    for (int i = 0; i < cols * rows; ++i)
        if (std::find(missing.begin(), missing.end(), i) == missing.end())
            out.push_back({"", 100.0 + 100 * (i % cols), 80.0 + 150 * (i / cols), 60});
    return out;
}

TEST(LabelGrid, EmptySlotsOfTheGridTheSymbolsStandOn) {
    const struct {
        const char* name;
        std::vector<SymbolFind> read;
        bool grid;
        std::vector<std::pair<double, double>> slots;  // centres
    } cases[] = {
        {"a full grid", grid_of(4, 3, {}), true, {}},
        {"one slot empty", grid_of(4, 3, {6}), true, {{300, 230}}},
        {"the last row begun", grid_of(4, 3, {9, 10, 11}), true, {{200, 380}, {300, 380}, {400, 380}}},
        {"a whole column missing between others", grid_of(4, 3, {1, 5, 9}), true, {{200, 80}, {200, 230}, {200, 380}}},
        {"one row", grid_of(5, 1, {2}), false, {}},
        {"most slots empty", grid_of(4, 4, {1, 2, 4, 6, 7, 9, 11, 13, 14}), false, {}},
        // A small second symbol of each label beside its main one is no grid of its own.
        {"small symbols beside",
         grid_of(3, 2, {4}, {{"", 140, 80, 20}, {"", 240, 80, 20}, {"", 140, 230, 20}}), true, {{200, 230}}},
        // Rows set half a pitch apart, as symbols of mixed sizes packed edge
        // to edge fall, stand on no grid.
        {"staggered rows",
         {{"", 30, 30, 60}, {"", 130, 35, 50}, {"", 230, 30, 70}, {"", 80, 100, 60}, {"", 180, 95, 70},
          {"", 280, 100, 50}},
         false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto slots = grid_slots(c.read);
        EXPECT_EQ(slots.grid, c.grid);
        ASSERT_EQ(slots.empty.size(), c.slots.size());
        for (std::size_t i = 0; i < slots.empty.size(); ++i) {
            const PixelBox& box = slots.empty[i];
            EXPECT_NEAR(box.x + box.width / 2, c.slots[i].first, 1);
            EXPECT_NEAR(box.y + box.height / 2, c.slots[i].second, 1);
            EXPECT_NEAR(box.width, 72, 1);
        }
    }
}

TEST(SymbolReader, ASquareThatBreaksTheDetectorReadsAsNothing) {
    // The square of a packed sheet's symbol taken at an inner corner, as the
    // page gave it to the reader: zxing-cpp's detector throws on it, which
    // used to end the page's reading at that place.
    const char* modules[] = {
        "#.#.#.#.#.#.#####.", "#.#..####.##...###", "##..#...###.#.#...", "#.####.#..##....##",
        "##..#...########..", "#.#.####...###..##", "#.#..###..###.....", "#..#..##....##.###",
        "#.#.#.#.....#...#.", "##......#..###.#.#", "#..##..##.####..#.", "#.#.#.#.#..#....##",
        "#.#..#.##...#####.", "###....####..#..##", "##....#..###.#.#..", "#...#.#.....##.#.#",
        "#..##..#.#..#..##.", "##################",
    };
    constexpr int M = 3, QUIET = 6;
    Image img = make_grey(18 * M + 2 * QUIET, 18 * M + 2 * QUIET, 255);
    for (int y = 0; y < 18 * M; ++y)
        for (int x = 0; x < 18 * M; ++x)
            if (modules[y / M][x / M] == '#') img.row(QUIET + y)[QUIET + x] = 0;
    const GreyView view{img.pixels.data(), img.width, img.height, img.width};
    for (const ReadMode mode : {ReadMode::Pure, ReadMode::Search}) {
        std::optional<SymbolFind> found;
        EXPECT_NO_THROW(found = read_symbol(view, mode));
        EXPECT_FALSE(found);
    }
    EXPECT_NO_THROW(EXPECT_TRUE(read_all_symbols(view, 1000).empty()));
}

}  // namespace
}  // namespace orvalis::recognition

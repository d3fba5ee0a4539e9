// Label templates and rendering, checked on the pixels of rendered bitmaps.
#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QRect>

#include <filesystem>
#include <future>

#include "devices/device_test_support.hpp"
#include "devices/label_fonts.hpp"
#include "devices/label_render.hpp"
#include "devices/label_text.hpp"
#include "ecosystem/ecosystem.hpp"
#include "support/test_support.hpp"

namespace orvalis::devices {
namespace {
namespace fs = std::filesystem;
using common::Json;
using test::LogCapture;

// Kept as a string of its own because a hex escape takes in every hex digit after it: written as
// one literal, "\x1d" followed by "93d" would be read as a single, far larger escape.
const std::string GS = "\x1d";
// 01 with 14 digits, 21 with the serial 5zZ8jLM, a separator, then 93 with dGVz: 25 + 1 + 6 = 32
// bytes. GS has to be defined above it, since both are initialised in order of appearance.
const std::string CODE = "0104603726000023215zZ8jLM" + GS + "93dGVz";

// The weights add up to 1000, so a grey keeps its own value: #888888 gives 136 and white gives
// 255. The thresholds used below are on this scale.
int luma(QRgb c) { return (qRed(c) * 299 + qGreen(c) * 587 + qBlue(c) * 114) / 1000; }

// The smallest rectangle holding every pixel of `area` darker than `threshold`
// (a null rectangle when there is none).
QRect dark_box(const QImage& img, QRect area, int threshold = 160) {
    // Clipping lets callers pass an area larger than the image, such as 800 columns of a label 799
    // wide, without reading pixels outside it.
    area = area.intersected(img.rect());
    // The seeds lie beyond any pixel, so the first dark one sets all four edges; x1 still at -1
    // afterwards means none was found.
    int x0 = INT_MAX, y0 = INT_MAX, x1 = -1, y1 = -1;
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence <= in
    // both loops.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (luma(img.pixel(x, y)) < threshold) {
                x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
            }
    // Both corners are inclusive: ink in rows 40 to 62 gives a height of 23, not 22.
    return x1 < 0 ? QRect() : QRect(QPoint(x0, y0), QPoint(x1, y1));
}

// Compares what is seen rather than how it is stored: images of different formats are equal when
// their RGB values are, while different sizes never are.
bool same_pixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) return false;
    const QImage ca = a.convertToFormat(QImage::Format_RGB888), cb = b.convertToFormat(QImage::Format_RGB888);
    // Rows are compared one by one over width * 3 bytes, because QImage aligns each row to 4
    // bytes. At 639 pixels a row has 1917 bytes of colour and 3 of padding, and the padding may
    // differ between equal images.
    for (int y = 0; y < ca.height(); ++y)
        if (std::memcmp(ca.constScanLine(y), cb.constScanLine(y), static_cast<std::size_t>(ca.width()) * 3) != 0)
            return false;
    return true;
}

// The expected picture of a symbol in a w × h box. FastTransformation picks the nearest source
// pixel, so modules keep hard edges and can be compared exactly with the label; ignoring the
// aspect ratio allows boxes that are not square.
QImage symbol_scaled(const std::string& code, int w, int h) {
    return render_datamatrix(code)->scaled(w, h, Qt::IgnoreAspectRatio, Qt::FastTransformation);
}

// ---- helpers --------------------------------------------------------------------

TEST(MmToPx, RoundsHalvesToEvenAndGivesAtLeastOnePixel) {
    // The expected value is mm / 25.4 * dpi. 58 mm at 203 dpi is 463.54, so 464. The 127 dpi rows
    // make exact halves, at 5 pixels per mm: 2.5 mm is 12.5 and goes down to the even 12, while
    // 1.5 mm is 7.5 and goes up to the even 8. Zero and negative lengths give 1.
    const struct {
        double mm, dpi;
        int px;
    } cases[] = {{58, 203, 464}, {40, 203, 320}, {3, 203, 24},   {5, 203, 40},   {13, 203, 104}, {22, 203, 176},
                 {28, 203, 224}, {33, 203, 264}, {0, 203, 1},    {-5, 203, 1},   {2.5, 127, 12}, {1.5, 127, 8},
                 {12.7, 203, 102}, {6.35, 10, 2}, {19.05, 254, 190}, {0.5, 127, 2}, {25.4, 300, 300}};
    for (const auto& c : cases) EXPECT_EQ(_mm_to_px(c.mm, c.dpi), c.px) << c.mm << " mm @ " << c.dpi;
    // A length too large for an int must throw instead of being converted, as that conversion is
    // undefined in C++.
    EXPECT_THROW(_mm_to_px(1e300, 203), TemplateError);
    // The product overflows to minus infinity. It must throw as well, and not be raised to 1 as
    // the plain negative length -5 is.
    EXPECT_THROW(_mm_to_px(-1e300, 1e300), TemplateError);
}

// A character of several bytes becomes one space, not one per byte: the three bytes of U+200B
// leave a single gap. Trimming comes after the replacement, which is why separators at the ends
// vanish and a code of nothing but separators becomes empty. The literals are split before b and c
// because those letters are hex digits and would join the escape.
TEST(ShortCode, NonPrintableCharactersBecomeSpacesAndEndsAreTrimmed) {
    const struct {
        std::string in, out;
    } cases[] = {
        {"0104601" + GS + "93ab", "0104601 93ab"},
        {GS + "01" + GS, "01"},
        {"a\tb\x7f" "c", "a b c"},
        {"a\xC2\xA0" "b", "a b"},               // U+00A0 (Zs)
        {"a\xE2\x80\x8B" "b", "a b"},           // U+200B (Cf)
        {"a\xE2\x80\xA8" "b", "a b"},           // U+2028 (Zl)
        {"a\xE2\x80\xA9" "b", "a b"},           // U+2029 (Zp)
        {"a\xEE\x80\x80" "b", "a b"},           // U+E000 (Co)
        {"a\xCD\xB8" "b", "a b"},               // U+0378 (Cn)
        {"Код маркировки", "Код маркировки"},   // U+0020 stays
        {"  x  ", "x"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},        // U+FFFD is printable (So)
        {GS + GS, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_short_code(c.in), c.out) << c.in;
}

// The presence of "content" decides, not its value: an empty string stays empty and null becomes
// the word null, without falling back to "source". Numbers and booleans are turned into their JSON
// text. A source that is unknown or not a string gives an empty text instead of an error.
TEST(ResolveText, ContentFirstThenSource) {
    const struct {
        const char* element;
        std::string text;
    } cases[] = {
        {R"({"content": "Фикс", "source": "code"})", "Фикс"},
        {R"({"content": 5})", "5"},
        {R"({"content": 2.5})", "2.5"},
        {R"({"content": true})", "true"},
        {R"({"content": null})", "null"},
        {R"({"content": ""})", ""},
        {R"({"source": "code"})", CODE},
        {R"({"source": "code_short"})", "0104603726000023215zZ8jLM 93dGVz"},
        {R"({"source": "gtin"})", ""},
        {R"({"source": 7})", ""},
        {R"({})", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(_resolve_text(Json::parse(c.element), CODE), c.text) << c.element;
}

// The pixel size is points * dpi / 72, rounded: 8 pt at 203 dpi is 22.56, so 23, and 7 pt is
// 19.74, so 20. Sizes below 8 pixels are raised to 8, as for 1 pt, which would be 2.8, and for a
// negative size.
TEST(TryLoadFont, LiberationSansStandsInForArialAtTheRoundedPixelSize) {
    const LabelFont bold = _try_load_font(8, 203, true);
    EXPECT_EQ(bold.pixel_size, 23);
    EXPECT_EQ(fs::path(bold.file).filename(), "LiberationSans-Bold.ttf");
    EXPECT_FALSE(bold.builtin);
    const LabelFont regular = _try_load_font(7, 203, false);
    EXPECT_EQ(regular.pixel_size, 20);
    EXPECT_EQ(fs::path(regular.file).filename(), "LiberationSans-Regular.ttf");
    EXPECT_EQ(_try_load_font(1, 203, false).pixel_size, 8);
    EXPECT_EQ(_try_load_font(-3, 203, false).pixel_size, 8);
    EXPECT_TRUE(regular.raw.isValid());
}

TEST(TryLoadFont, AFileOfTheBareNameComesFirst) {
    test::TempDir dir;
    // The copied file is the regular font found by the normal lookup, so the test needs no font of
    // its own.
    fs::copy_file(_try_load_font(7, 203, false).file, dir.path() / "arial.ttf");
    const QString old = QDir::currentPath();
    // The bare name is looked up relative to the current folder, which belongs to the whole
    // process. It is put back before the checks and before TempDir goes, so later tests don't run
    // in a deleted folder.
    QDir::setCurrent(QString::fromStdString(dir.path().string()));
    const LabelFont f = _try_load_font(7, 203, false);
    QDir::setCurrent(old);
    EXPECT_EQ(f.file, "arial.ttf");
    EXPECT_FALSE(f.builtin);
}

// ---- word wrap ---------------------------------------------------------------------

TEST(WrapText, WordsJoinWhileTheyFitAndLongWordsBreakByCharacters) {
    const LabelFont font = _try_load_font(7, 203, false);
    // The limits are measured with the same font the wrapping uses, so the cases don't depend on
    // exact glyph widths. Cases that break a word take the right edge of the ink instead of the
    // width.
    const auto width = [&](const std::string& t) { return measure_text(font, t).width; };
    const auto right = [&](const std::string& t) { return measure_text(font, t).right; };
    // With room for ABCD, the ten letters break into ABCD, EFGH and IJ. The last piece stays open
    // for the next word: K still fits after IJ, KLM does not and starts a line. The 0.01 keeps a
    // rounding error from pushing out a piece that fits exactly. Text without words comes back
    // unchanged as one line, so the result has at least one line here.
    const struct {
        const char* name;
        std::string text;
        double limit;
        std::vector<std::string> lines;
    } cases[] = {
        {"all_fit", "AAA BBB CCC", width("AAA BBB CCC"), {"AAA BBB CCC"}},
        {"third_word_wraps", "AAA BBB CCC", width("AAA BBB"), {"AAA BBB", "CCC"}},
        {"runs_of_white_space_split", " AAA \x1d\t BBB  ", width("AAA BBB"), {"AAA BBB"}},
        {"no_words_give_the_text", "  \t ", 10, {"  \t "}},
        {"empty_text", "", 10, {""}},
        {"long_word_broken", "ABCDEFGHIJ", right("ABCD") + 0.01, {"ABCD", "EFGH", "IJ"}},
        {"next_word_joins_last_piece", "ABCDEFGHIJ K", right("ABCD") + 0.01, {"ABCD", "EFGH", "IJ K"}},
        {"next_word_too_wide_for_last_piece", "ABCDEFGHIJ KLM", right("ABCD") + 0.01, {"ABCD", "EFGH", "IJ", "KLM"}},
        {"char_wider_than_limit_gets_own_line", "WW W", 1, {"W", "W", "W"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(_wrap_text(c.text, font, c.limit), c.lines);
    }
}

TEST(WrapText, CodeWiderThanTheBoxBreaksAndThePartAfterTheSeparatorJoins) {
    const LabelFont font = _try_load_font(7, 203, false);
    const std::string shown = _short_code(CODE);
    // 224 pixels is 28 mm at 203 dpi, the wrap width used for the code on the built-in label.
    const std::vector<std::string> lines = _wrap_text(shown, font, 224);
    // An ASSERT, because lines.back() below needs a line to exist, and a code that fitted on one
    // line would not test breaking.
    ASSERT_GE(lines.size(), 2u);
    std::string joined;
    for (const auto& l : lines) {
        // Checks the right edge of the ink, the measure that decides whether a line stays inside
        // its box.
        EXPECT_LE(measure_text(font, l).right, 224 + 0.01) << l;
        joined += l;
    }
    // The seven characters are the space that replaced the separator and the six after it. They
    // must follow the last piece of the long first word on the same line, so plain joining gives
    // back the shown code with its space.
    EXPECT_EQ(lines.back().substr(lines.back().size() - 7), " 93dGVz");
    EXPECT_EQ(joined, "0104603726000023215zZ8jLM 93dGVz");  // nothing dropped, nothing added
}

// ---- rendering -------------------------------------------------------------------------

TEST(RenderLabel, BuiltInTemplateAt203DpiHasItsDesignedLayout) {
    // With no template given the built-in one applies; its 58 × 40 mm at 203 dpi make 464 × 320
    // pixels. The positions below come from its millimetres the same way: 3 mm is 24, 22 mm is
    // 176, 28 mm is 224, 13 mm is 104 and 33 mm is 264.
    const QImage label = render_label(CODE);
    ASSERT_EQ(label.size(), QSize(464, 320));
    EXPECT_EQ(label.format(), QImage::Format_RGB888);
    EXPECT_DOUBLE_EQ(label_dpi(label), 203);

    // The symbol: the encoder's bitmap stretched to 176 × 176 at (24, 24), readable back.
    EXPECT_TRUE(same_pixels(label.copy(24, 24, 176, 176), symbol_scaled(CODE, 176, 176)));
    // Read twice: from the symbol's own box, then from the whole label, where the texts around it
    // must not disturb the reader.
    EXPECT_EQ(test::read_datamatrix(label.copy(24, 24, 176, 176)), CODE);
    EXPECT_EQ(test::read_datamatrix(label), CODE);
    // These three bands must stay blank, so a symbol or text that is shifted or too large shows up
    // here even if it can still be read.
    EXPECT_TRUE(dark_box(label, QRect(0, 0, 224, 24)).isNull());     // above the symbol
    EXPECT_TRUE(dark_box(label, QRect(0, 200, 224, 64)).isNull());   // below it, above the site name
    EXPECT_TRUE(dark_box(label, QRect(200, 0, 24, 320)).isNull());   // between symbol and texts

    // "Код маркировки:" in 23-pixel bold from (224, 40).
    const QRect title = dark_box(label, QRect(224, 0, 240, 100));
    ASSERT_FALSE(title.isNull());
    // Ink may start a few pixels right of the text's origin, as glyphs have a side bearing, so a
    // range is checked here and not one exact column.
    EXPECT_GE(title.left(), 224);
    EXPECT_LE(title.left(), 228);
    EXPECT_GE(title.top(), 40);
    EXPECT_LE(title.bottom(), 40 + 26);

    // The printable code from (224, 104), wrapped to 224 pixels, a line every 23 pixels.
    const std::vector<std::string> lines = _wrap_text(_short_code(CODE), _try_load_font(7, 203, false), 224);
    // Needs a wrapped code; with a single line the loop would say nothing about the line step.
    ASSERT_GE(lines.size(), 2u);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const int top = 104 + 23 * static_cast<int>(i);
        // Looks at 20 of the 23 rows of a line step and at 240 columns, up to the label's right
        // edge, so ink beyond the 224-pixel wrap width would be seen.
        const QRect line = dark_box(label, QRect(224, top, 240, 20));
        ASSERT_FALSE(line.isNull()) << "line " << i;
        EXPECT_GE(line.left(), 224);
        EXPECT_LE(line.right(), 224 + 224) << "line " << i << " wider than the wrap width";
    }
    // The first row below the last code line. The blank area checked from here reaches the bottom
    // of the label, so it also requires the site name, starting at row 264, to end left of column
    // 224.
    const int after = 104 + 23 * static_cast<int>(lines.size());
    EXPECT_TRUE(dark_box(label, QRect(224, after, 240, 320 - after)).isNull());

    // The site name in grey #888888 from (24, 264): no pixel darker than its colour.
    ASSERT_FALSE(ecosystem::deployment().VENDOR_SITE_NAME.empty());
    // The grey has a luma of 136, and its smoothed edges are lighter still; 200 takes in more of
    // those edges than the default 160. The area starts at row 250, above the expected 264, so a
    // name placed too high would be noticed.
    const QRect site = dark_box(label, QRect(0, 250, 464, 70), 200);
    ASSERT_FALSE(site.isNull());
    EXPECT_GE(site.left(), 24);
    EXPECT_GE(site.top(), 264);
    // The red channel is enough because the three channels of the colour are equal. The minimum
    // must be exactly 0x88: darker means a wrong colour, lighter means no pixel was fully covered.
    int darkest = 255;
    for (int y = site.top(); y <= site.bottom(); ++y)
        for (int x = site.left(); x <= site.right(); ++x) darkest = std::min(darkest, qRed(label.pixel(x, y)));
    EXPECT_EQ(darkest, 0x88);
}

TEST(RenderLabel, EmptyOrAbsentTemplateIsTheBuiltInOne) {
    const QImage builtin = render_label(CODE, DEFAULT_TEMPLATE());
    // An absent template, an empty object and one holding nothing but a name must give the same
    // pixels as the built-in template passed explicitly.
    EXPECT_TRUE(same_pixels(render_label(CODE), builtin));
    EXPECT_TRUE(same_pixels(render_label(CODE, Json::object()), builtin));
    EXPECT_TRUE(same_pixels(render_label(CODE, Json::parse(R"({"name": "x"})")), builtin));
}

TEST(RenderLabel, PageWithoutElementsOrDpiUsesTheBuiltInOnes) {
    // 80 × 50 mm become 639 × 400 pixels only with the built-in 203 dpi: 80 / 25.4 * 203 is
    // 639.37. The built-in elements keep their places on the larger page.
    const QImage label = render_label(CODE, Json::parse(R"({"page": {"width_mm": 80, "height_mm": 50}})"));
    ASSERT_EQ(label.size(), QSize(639, 400));
    EXPECT_TRUE(same_pixels(label.copy(24, 24, 176, 176), symbol_scaled(CODE, 176, 176)));
    EXPECT_FALSE(dark_box(label, QRect(224, 104, 240, 20)).isNull());
}

// Position 0 mm becomes pixel 1 because lengths are raised to at least one pixel, and positions
// are converted the same way. The 30 × 15 mm box is 240 × 120 pixels, so the symbol is stretched
// to twice its height in width. Its unknown "source" changes nothing: the symbol still holds the
// code.
TEST(RenderLabel, DatamatrixElementStretchesToItsBoxFromPixelOneAtZero) {
    const Json t = Json::parse(R"({"page": {"width_mm": 60, "height_mm": 40, "dpi": 203},
        "elements": [{"type": "datamatrix", "x_mm": 0, "y_mm": 0, "width_mm": 30, "height_mm": 15, "source": "other"},
                     {"type": "datamatrix", "x_mm": 35, "y_mm": 20}]})");
    const QImage label = render_label(CODE, t);
    ASSERT_EQ(label.size(), QSize(480, 320));
    EXPECT_TRUE(same_pixels(label.copy(1, 1, 240, 120), symbol_scaled(CODE, 240, 120)));
    // Row 0 and column 0 stay blank, which confirms the start at pixel (1, 1).
    EXPECT_TRUE(dark_box(label, QRect(0, 0, 480, 1)).isNull());
    EXPECT_TRUE(dark_box(label, QRect(0, 0, 1, 320)).isNull());
    // 20 × 20 mm when no size is given.
    EXPECT_TRUE(same_pixels(label.copy(280, 160, 160, 160), symbol_scaled(CODE, 160, 160)));
}

TEST(RenderLabel, TextElementsDrawOnlyWhatTheyResolveTo) {
    // Puts one element on an otherwise empty page and returns the box of its ink, so a null box
    // means nothing was drawn. The page is 799 pixels wide; dark_box clips the 800 columns.
    const auto text_ink = [](const char* element) {
        const Json t = Json::parse(std::string(R"({"page": {"width_mm": 100, "height_mm": 20, "dpi": 203}, "elements": [)") +
                                   element + "]}");
        return dark_box(render_label(CODE, t), QRect(0, 0, 800, 160));
    };
    // Elements without text, with an unknown source, with an unknown type or with no type are
    // passed over without an error. That differs from values of the wrong kind, which fail the
    // rendering.
    EXPECT_TRUE(text_ink(R"({"type": "text", "x_mm": 1, "y_mm": 1, "size_pt": 10})").isNull());
    EXPECT_TRUE(text_ink(R"({"type": "text", "x_mm": 1, "y_mm": 1, "source": "serial"})").isNull());
    EXPECT_TRUE(text_ink(R"({"type": "text", "x_mm": 1, "y_mm": 1, "content": ""})").isNull());
    EXPECT_TRUE(text_ink(R"({"type": "barcode", "x_mm": 1, "y_mm": 1, "content": "X"})").isNull());
    EXPECT_TRUE(text_ink(R"({"x_mm": 1, "y_mm": 1, "content": "X"})").isNull());
    const QRect both = text_ink(R"({"type": "text", "x_mm": 1, "y_mm": 1, "content": "I", "source": "code"})");
    ASSERT_FALSE(both.isNull());
    EXPECT_LT(both.width(), 10);  // one narrow letter, not the code
    EXPECT_GE(both.left(), 8);
}

TEST(RenderLabel, WrapNeedsAWidthOtherwiseOneLine) {
    // The lambda appends members to the same text element, so the four renderings differ in their
    // wrap settings and nothing else.
    const auto ink = [](const char* wrap_members) {
        const Json t = Json::parse(std::string(R"({"page": {"width_mm": 100, "height_mm": 30, "dpi": 203}, "elements": [
            {"type": "text", "x_mm": 1, "y_mm": 1, "content": "AAAA BBBB CCCC DDDD", "size_pt": 7)") +
                                   wrap_members + "}]}");
        return dark_box(render_label(CODE, t), QRect(0, 0, 800, 240));
    };
    const QRect wrapped = ink(R"(, "wrap": true, "max_width_mm": 10)");
    const QRect no_width = ink(R"(, "wrap": true)");
    const QRect zero_width = ink(R"(, "wrap": true, "max_width_mm": 0)");
    const QRect wrap_off = ink(R"(, "wrap": false, "max_width_mm": 10)");
    // The text starts at 1 mm, pixel 8, and 10 mm of wrap width is 80 pixels, so no ink may pass
    // column 88.
    EXPECT_LE(wrapped.right(), 8 + 80);
    // Three steps of 23 rows fit into the ink only if the four words are on four lines.
    EXPECT_GE(wrapped.height(), 3 * 23);
    // Without a width, with a width of 0 or with wrapping off, the text stays on one line: it runs
    // past column 88 and is lower than one line step.
    for (const QRect& one_line : {no_width, zero_width, wrap_off}) {
        EXPECT_GT(one_line.right(), 8 + 80);
        EXPECT_LT(one_line.height(), 23);
    }
}

// Line breaks count even when wrapping is not asked for. The text mixes \n and \r\n; if \r\n
// counted as two breaks, CCCC would slip to a fourth line, where the last check expects blank
// paper.
TEST(RenderLabel, LineBreaksInUnwrappedTextGiveLinesAtTheLineStep) {
    const Json t = Json::parse(R"({"page": {"width_mm": 60, "height_mm": 30, "dpi": 203}, "elements": [
        {"type": "text", "x_mm": 1, "y_mm": 1, "content": "AAAA\nBBBB\r\nCCCC", "size_pt": 7}]})");
    const QImage label = render_label(CODE, t);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(dark_box(label, QRect(8, 8 + 23 * i, 200, 20)).isNull()) << i;
    EXPECT_TRUE(dark_box(label, QRect(8, 8 + 23 * 3, 200, 40)).isNull());
}

TEST(RenderLabel, TemplateValuesOfTheWrongKindFailTheRendering) {
    // Besides wrong JSON types, the list has numbers of the right type that are too large. A page
    // 2000 mm wide at 300 dpi is 23622 × 472 pixels, about 11 million, so it has to be refused for
    // something other than the 25 million pixel limit tested below.
    const char* cases[] = {
        R"([1, 2])",
        R"("template")",
        R"({"page": 5})",
        R"({"page": null})",
        R"({"page": {"dpi": "203"}})",
        R"({"page": {"width_mm": "58"}})",
        R"({"page": {"width_mm": 1e9}})",
        R"({"page": {"width_mm": 2000, "dpi": 300}})",
        R"({"elements": {}})",
        R"({"elements": [7]})",
        R"({"elements": [{"type": "text", "x_mm": "1", "content": "x"}]})",
        R"({"elements": [{"type": "text", "content": "x", "color": "red"}]})",
        R"({"elements": [{"type": "text", "content": "x", "color": "#12345G"}]})",
        R"({"elements": [{"type": "text", "content": "x", "color": 255}]})",
        R"({"elements": [{"type": "text", "content": "x", "size_pt": "8"}]})",
        R"({"elements": [{"type": "text", "content": "x", "size_pt": 1e6}]})",
        R"({"elements": [{"type": "text", "content": "x", "wrap": true, "max_width_mm": "wide"}]})",
        R"({"elements": [{"type": "datamatrix", "width_mm": true}]})",
        R"({"elements": [{"type": "datamatrix", "width_mm": 5000}]})",
        R"({"elements": [{"type": "text", "x_mm": 1e300, "content": "x"}]})",
    };
    for (const char* t : cases) {
        SCOPED_TRACE(t);
        try {
            render_label(CODE, Json::parse(t));
            // Reached when nothing was thrown; the failure is recorded and the remaining cases
            // still run.
            ADD_FAILURE() << "rendered";
        } catch (const TemplateError& e) {
            // Position 0 is required, so the message must begin with the word that points the user
            // to the template. An exception of another type is not caught here and fails the test.
            EXPECT_EQ(std::string(e.what()).rfind("Шаблон", 0), 0u) << e.what();
        }
    }
}

// Labels that cannot work are refused with their reason rather than drawn
// as a pixel or as a square without a symbol: an empty code, one too long for
// any Data Matrix symbol, a size of nothing or less, a resolution no printer
// has.
TEST(RenderLabel, LabelsThatCannotWorkAreRefusedWithTheirReason) {
    LogCapture log;
    // The template text "null" stands for the built-in template, so those rows fail because of the
    // code alone. Messages name the member and the offending value, and elements are counted from
    // 1, as in «элемент 1» for the first one. The large page is 10000 × 10000 pixels, as 1000 mm
    // at 254 dpi is ten pixels per mm.
    const struct {
        const char* name;
        std::string code;
        const char* template_text;
        std::string reason;
    } cases[] = {
        {"empty code", "", "null", "пустой код — этикетка не создана"},
        {"4000 digits", std::string(4000, '7'), "null", "код не помещается в DataMatrix (4000 байт) — этикетка не создана"},
        {"5000 bytes", std::string(5000, 'x'), "null", "код не помещается в DataMatrix (5000 байт) — этикетка не создана"},
        {"negative width", CODE, R"({"page": {"width_mm": -58, "height_mm": 40, "dpi": 203}, "elements": []})",
         "Шаблон: «width_mm» должно быть больше нуля, а не -58"},
        {"no height", CODE, R"({"page": {"height_mm": 0}})", "Шаблон: «height_mm» должно быть больше нуля, а не 0"},
        {"dpi 0", CODE, R"({"page": {"dpi": 0}})", "Шаблон: «dpi» должно быть от 50 до 2400, а не 0"},
        {"dpi -1", CODE, R"({"page": {"dpi": -1}})", "Шаблон: «dpi» должно быть от 50 до 2400, а не -1"},
        {"dpi 1e-308", CODE, R"({"page": {"dpi": 1e-308}})", "Шаблон: «dpi» должно быть от 50 до 2400, а не 1e-308"},
        {"a symbol of no width", CODE, R"({"elements": [{"type": "datamatrix", "width_mm": 0}]})",
         "Шаблон, элемент 1: «width_mm» должно быть больше нуля, а не 0"},
        {"a page of 100 million pixels", CODE, R"({"page": {"width_mm": 1000, "height_mm": 1000, "dpi": 254}})",
         "Шаблон: этикетка 10000×10000 пикселей — слишком велика (не больше 25 млн пикселей)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            render_label(c.code, Json::parse(c.template_text));
            ADD_FAILURE() << "drawn";
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.reason);
        }
    }
    // The smallest and largest sizes that work are drawn.
    EXPECT_EQ(render_label(CODE, Json::parse(R"({"page": {"width_mm": 0.1, "dpi": 50}, "elements": []})")).size(),
              QSize(1, 79));
}

// Templates that would cost minutes and gigabytes: too many elements are
// refused; a symbol far larger than its label, or one off it, costs only
// what is on the page; a huge text draws only what a label can show; a huge
// template file is not read.
TEST(RenderLabel, AHugeTemplateCostsNoMoreThanItsLabel) {
    Json many = Json::parse(R"({"page": {"width_mm": 58, "height_mm": 40, "dpi": 203}, "elements": []})");
    // The <= makes one element more than the limit, 65 against 64. The count has to be checked
    // before drawing, since these symbols would each be about 10000 pixels wide.
    for (std::size_t i = 0; i <= MAX_TEMPLATE_ELEMENTS; ++i)
        many["elements"].push_back(Json{{"type", "datamatrix"}, {"width_mm", 1250}, {"height_mm", 1250}});
    try {
        render_label(CODE, many);
        ADD_FAILURE() << "drawn";
    } catch (const TemplateError& e) {
        EXPECT_EQ(std::string(e.what()), "Шаблон: слишком много элементов (65, не больше 64)");
    }

    // A symbol of 1.25 m on a 58 × 40 mm label: its top-left corner, as the
    // whole symbol scaled would show it; one placed off the label: nothing.
    const Json huge = Json::parse(R"({"page": {"width_mm": 58, "height_mm": 40, "dpi": 203}, "elements": [
        {"type": "datamatrix", "x_mm": 0, "y_mm": 0, "width_mm": 1250, "height_mm": 1250},
        {"type": "datamatrix", "x_mm": 100, "y_mm": 0, "width_mm": 1250, "height_mm": 1250}]})");
    const QImage label = render_label(CODE, huge);
    ASSERT_EQ(label.size(), QSize(464, 320));
    const std::optional<QImage> symbol = render_datamatrix(CODE);
    ASSERT_TRUE(symbol);
    // 1250 mm at 203 dpi is 9990 pixels, more than twenty times the label's width. The second
    // symbol starts at 100 mm, pixel 799, beyond the label's 464 columns.
    const int side = _mm_to_px(1250, 203);
    // The reference scales the whole symbol and cuts out its corner, the costly way that the
    // renderer must match without taking it.
    const QImage whole = symbol->scaled(side, side, Qt::IgnoreAspectRatio, Qt::FastTransformation)
                             .copy(0, 0, 464, 320)
                             .convertToFormat(QImage::Format_RGB888);
    int differing = 0;
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 464; ++x) differing += qGray(label.pixel(x, y)) != qGray(whole.pixel(x, y));
    // Up to 1 % of the pixels, fewer than 1484 of 148480, may differ. The label's symbol starts at
    // pixel 1 and the reference at pixel 0, so the edges of modules don't line up exactly.
    EXPECT_LT(differing, 464 * 320 / 100) << "the corner drawn is not the symbol's";

    // A 100 MB text is drawn as its first characters.
    const std::string long_text(20 * MAX_TEMPLATE_TEXT, 'W');
    Json text = Json::parse(R"({"page": {"width_mm": 58, "height_mm": 40, "dpi": 203},
        "elements": [{"type": "text", "x_mm": 1, "y_mm": 1, "size_pt": 8, "wrap": true, "max_width_mm": 56}]})");
    text["elements"][0]["content"] = long_text;
    Json shorter = text;
    shorter["elements"][0]["content"] = long_text.substr(0, MAX_TEMPLATE_TEXT);
    // Equal pixels show that what lies past the limit has no effect on the label.
    EXPECT_TRUE(same_pixels(render_label(CODE, text), render_label(CODE, shorter)));

    test::TempDir dir;
    const auto file = dir.path() / "huge.json";
    // The filler alone is as long as the limit, so with the JSON around it the file exceeds it.
    // The JSON is valid, so the size is the one reason to refuse it.
    test::write_file(file, R"({"name": "Огромный", "content": ")" + std::string(MAX_TEMPLATE_BYTES, 'x') + R"("})");
    LogCapture log;
    EXPECT_EQ(load_template(file.string()), DEFAULT_TEMPLATE());
    EXPECT_TRUE(log.has_line_starting("[PRINT] Не загрузить шаблон " + file.string() + ": ")) << log.lines().size();
    // The single entry is the built-in template; the listing leaves the huge file out as well.
    const auto listed = list_templates(dir.path());
    EXPECT_EQ(listed.size(), 1u) << "the huge file is listed";
}

TEST(RenderLabel, TwoThreadsRenderTheSameLabel) {
    // Rendered before the threads start, as the reference for both.
    const QImage expected = render_label(CODE);
    auto a = std::async(std::launch::async, [] { return render_label(CODE); });
    auto b = std::async(std::launch::async, [] { return render_label(CODE); });
    // get() waits for the thread and rethrows what it threw, so an exception in a rendering fails
    // the test too.
    EXPECT_TRUE(same_pixels(a.get(), expected));
    EXPECT_TRUE(same_pixels(b.get(), expected));
}

// ---- templates ---------------------------------------------------------------------------

TEST(Templates, BuiltInTemplateIsAsDesigned) {
    const Json& t = DEFAULT_TEMPLATE();
    EXPECT_EQ(t["name"], "По умолчанию (58×40 мм)");
    EXPECT_EQ(t["version"], 1);
    // Compared as text, which also fixes the order of the members.
    EXPECT_EQ(common::json_compact_text(t["page"]), R"({"width_mm":58,"height_mm":40,"dpi":203})");
    ASSERT_EQ(t["elements"].size(), 4u);
    EXPECT_EQ(t["elements"][3]["content"], ecosystem::deployment().VENDOR_SITE_NAME);
    // Two calls return the same object, so a reference to it stays good. Tests that want a variant
    // have to change a copy.
    EXPECT_EQ(&DEFAULT_TEMPLATE(), &t);
}

TEST(Templates, WithoutTheFolderOnlyTheBuiltInEntry) {
    test::TempDir dir;
    const auto entries = list_templates(dir.path() / "templates");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].name, "По умолчанию (58×40 мм)");
    // An empty path marks the built-in entry, and load_template takes an empty path to mean the
    // built-in template.
    EXPECT_EQ(entries[0].path, "");
    EXPECT_EQ(TEMPLATES_DIR().filename(), "templates");
}

TEST(Templates, TheUsersOwnFolderIsInTheirDataFolderAndListedFirst) {
    test::TempDir dir;
    {
        // The braces end each override with its block, so the second one does not see the first
        // one's folder.
        test::ScopedEnv data("XDG_DATA_HOME", dir.path().c_str());
        EXPECT_EQ(user_templates_dir(), dir.path() / "VELDRANE" / "Tessarin" / "Orvalis" / "templates");
    }
    {
        test::ScopedEnv data("XDG_DATA_HOME", nullptr);
        test::ScopedEnv home("HOME", dir.path().c_str());
        // With no data folder named by XDG_DATA_HOME, the place is .local/share under HOME, the
        // default of the XDG base directory rules.
        EXPECT_EQ(user_templates_dir(), dir.path() / ".local" / "share" / "VELDRANE" / "Tessarin" / "Orvalis" / "templates");
    }
    fs::create_directories(dir.path() / "user");
    fs::create_directories(dir.path() / "shipped");
    // File names and titles are chosen so that sorting either one across folders would put the
    // shipped template first. The expected order can come only from the order in which the folders
    // are passed.
    test::write_file(dir.path() / "user" / "z.json", R"({"name": "Свой"})");
    test::write_file(dir.path() / "shipped" / "a.json", R"({"name": "Из программы"})");
    std::vector<std::string> names;
    // The folder "missing" was never created; it adds no entry and does not stop the folders after
    // it.
    for (const auto& e : list_templates({dir.path() / "user", dir.path() / "missing", dir.path() / "shipped"}))
        names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"По умолчанию (58×40 мм)", "Свой", "Из программы"}));
}

TEST(Templates, ReadableFilesAreListedByNameWithoutCaseAndBrokenOnesSkipped) {
    test::TempDir dir;
    const fs::path t = dir.path() / "templates";
    // A folder whose name ends in .json: it must be neither read as a template nor searched for
    // inner.json.
    fs::create_directories(t / "sub.json");
    test::write_file(t / "b.json", R"({"name": "Бета", "page": {}})");
    // The extension is matched without regard to case. A missing or empty name is replaced by the
    // file name without its extension, giving A and c, and a name that is a number is shown as its
    // text, 42.
    test::write_file(t / "A.JSON", R"({"version": 2})");
    test::write_file(t / "c.json", R"({"name": ""})");
    test::write_file(t / "d.Json", R"({"name": 42})");
    // Four files that must be refused: one with a byte order mark before the JSON, one cut short,
    // one that is valid JSON but no object, and one with a byte that is not UTF-8.
    test::write_file(t / "bom.json", "\xEF\xBB\xBF{\"name\": \"BOM\"}");
    test::write_file(t / "broken.json", R"({"name": )");
    test::write_file(t / "list.json", R"([1, 2])");
    test::write_file(t / "latin1.json", "{\"name\": \"caf\xE9\"}");
    test::write_file(t / "notes.txt", R"({"name": "txt"})");
    test::write_file(t / "sub.json" / "inner.json", R"({"name": "inner"})");
    LogCapture log;
    const auto entries = list_templates(t);
    std::vector<std::pair<std::string, std::string>> got;
    for (const auto& e : entries) got.emplace_back(e.name, e.path.empty() ? "" : fs::path(e.path).filename().string());
    // The order follows the file names, not the titles: "42" from d.Json comes last, although its
    // title would sort before the letters.
    EXPECT_EQ(got, (std::vector<std::pair<std::string, std::string>>{{"По умолчанию (58×40 мм)", ""},
                                                                     {"A", "A.JSON"},
                                                                     {"Бета", "b.json"},
                                                                     {"c", "c.json"},
                                                                     {"42", "d.Json"}}));
    EXPECT_EQ(fs::path(entries[1].path), t / "A.JSON");
    for (const char* broken : {"bom.json", "broken.json", "list.json", "latin1.json"})
        EXPECT_TRUE(log.has_line_starting(std::string("[PRINT] Шаблон ") + broken + " битый: ")) << broken;
    // One line for each broken file, and none for notes.txt or the folder, which are passed over
    // silently.
    EXPECT_EQ(log.lines().size(), 4u);
}

TEST(Templates, LoadTemplateFallsBackToTheBuiltInOneWithALogLine) {
    test::TempDir dir;
    LogCapture log;
    EXPECT_EQ(load_template(""), DEFAULT_TEMPLATE());
    // Asking for the built-in template with an empty path is no failure, so nothing is logged.
    EXPECT_TRUE(log.lines().empty());

    const std::string missing = (dir.path() / "gone.json").string();
    EXPECT_EQ(load_template(missing), DEFAULT_TEMPLATE());
    ASSERT_EQ(log.lines().size(), 1u);
    // The text after the colon is the reason, which may differ between systems, so the parts
    // before and after it are checked and the reason is not.
    EXPECT_EQ(log.lines()[0].rfind("[PRINT] Не загрузить шаблон " + missing + ": ", 0), 0u) << log.lines()[0];
    EXPECT_NE(log.lines()[0].find(", использую дефолтный"), std::string::npos);

    test::write_file(dir.path() / "bom.json", "\xEF\xBB\xBF{}");
    EXPECT_EQ(load_template((dir.path() / "bom.json").string()), DEFAULT_TEMPLATE());
    EXPECT_EQ(log.lines().size(), 2u);

    test::write_file(dir.path() / "mine.json", R"({"page": {"dpi": 300}, "z": 1, "a": 2})");
    const Json mine = load_template((dir.path() / "mine.json").string());
    // What is loaded is the file's own content with its members in their order; nothing from the
    // built-in template is merged in at this point.
    EXPECT_EQ(common::json_compact_text(mine), R"({"page":{"dpi":300},"z":1,"a":2})");
    test::write_file(dir.path() / "list.json", "[1]");
    // Loading does not check the kind of the value. A list comes back as it is and is refused when
    // a label is rendered, whereas list_templates already reports such a file as broken.
    EXPECT_EQ(load_template((dir.path() / "list.json").string()), Json::parse("[1]"));
    EXPECT_EQ(log.lines().size(), 2u);
}

// A template nested beyond reason is refused as it is read, both where the
// list is made and where a label is printed; the built-in one stands in.
TEST(Templates, TemplatesNestedTooDeeplyAreRefusedAsTheyAreRead) {
    test::TempDir dir;
    const fs::path t = dir.path() / "templates";
    fs::create_directories(t);
    // The second case is the boundary: MAX_JSON_DEPTH brackets plus the object around them are one
    // level too many. The first is far beyond it, deep enough to be a danger to a parser that
    // recurses without a limit.
    const struct {
        const char* file;
        int depth;
    } cases[] = {{"deep.json", 30000}, {"just_too_deep.json", common::MAX_JSON_DEPTH}};
    for (const auto& c : cases) {
        // The object itself is one level; its "elements" hold the rest.
        std::string text = "{\"name\": \"deep\", \"elements\": ";
        // As many closing brackets as opening ones, so the JSON is well formed and the depth is
        // the one thing wrong with it.
        text += std::string(static_cast<std::size_t>(c.depth), '[') + std::string(static_cast<std::size_t>(c.depth), ']');
        text += "}";
        test::write_file(t / c.file, text);
    }
    LogCapture log;
    const auto entries = list_templates(t);
    EXPECT_EQ(entries.size(), 1u);
    for (const auto& c : cases) {
        EXPECT_TRUE(log.has_line_starting(std::string("[PRINT] Шаблон ") + c.file + " битый: ")) << c.file;
        EXPECT_EQ(load_template((t / c.file).string()), DEFAULT_TEMPLATE()) << c.file;
    }
    // The reason must be the depth in each line, so a refusal for some other cause would not pass.
    // The number in the message is the limit itself.
    for (const auto& line : log.lines()) EXPECT_NE(line.find("JSON вложен глубже 256 уровней"), std::string::npos) << line;
    // Two files, each reported once by the listing and once by load_template.
    EXPECT_EQ(log.lines().size(), 4u);
}

// A marking code is drawn as GS1 DataMatrix, as on the original labels (FNC1
// first, each separator an FNC1); anything else, or a template that asks for
// it, as plain Data Matrix. Either way the reader gets the code's bytes back.
TEST(Datamatrix, MarkingCodesAreGs1DataMatrixAndTheRestPlain) {
    // Stops here when the encoder is not available, instead of failing case after case below.
    ASSERT_TRUE(is_dmtx_encode_available());
    const std::string dairy = "0104607012345675215aB,c\"" + GS + "93Ab1+";
    struct Case {
        const char* name;
        std::string code;
        SymbolEncoding encoding;
        const char* symbology;
    };
    // Under Auto the beginning of the code decides: 01 followed by digits enough for a GTIN makes
    // GS1. A separator in front, 13 digits where 14 are needed, or a pack code that starts with
    // the GTIN itself leaves the symbol plain. Plain overrides this for a code that would qualify.
    const Case cases[] = {
        {"marking code", CODE, SymbolEncoding::Auto, "]d2"},
        {"marking code with a comma and a quote", dairy, SymbolEncoding::Auto, "]d2"},
        {"GTIN alone", "01046070123456750", SymbolEncoding::Auto, "]d2"},
        {"marking code, plain asked", CODE, SymbolEncoding::Plain, "]d1"},
        {"text", "Код маркировки 01", SymbolEncoding::Auto, "]d1"},
        {"leading separator", GS + "0104600000000000" + GS, SymbolEncoding::Auto, "]d1"},
        {"too few digits after 01", "010460701234567", SymbolEncoding::Auto, "]d1"},
        {"29-character pack code", "04607012345675ab1C2d3E4fg5H6i", SymbolEncoding::Auto, "]d1"},
    };
    for (const Case& c : cases) {
        const auto symbol = render_datamatrix(c.code, c.encoding);
        ASSERT_TRUE(symbol) << c.name;
        const auto read = test::read_datamatrix_symbol(*symbol);
        ASSERT_TRUE(read) << c.name;
        // The bytes must match in both encodings, separators included, so the choice shows in the
        // symbology identifier and not in the content.
        EXPECT_EQ(read->bytes, c.code) << c.name;
        EXPECT_EQ(read->symbology, c.symbology) << c.name;
    }
}

TEST(Datamatrix, TheLabelsSymbolFollowsTheTemplatesChoice) {
    // A copy, since DEFAULT_TEMPLATE() is shared by the whole program and a change to it would
    // reach other tests.
    Json plain = DEFAULT_TEMPLATE();
    for (Json& el : plain["elements"])
        if (el["type"] == "datamatrix") el["gs1"] = false;
    // The null template stands for the built-in one, whose symbol is GS1 for this code; "gs1":
    // false in the copy turns the same code into a plain symbol. Both are read from the finished
    // label, so the setting is followed from the template to the print.
    for (const auto& [label_template, symbology] : {std::pair{Json(nullptr), "]d2"}, std::pair{plain, "]d1"}}) {
        const auto read = test::read_datamatrix_symbol(render_label(CODE, label_template));
        ASSERT_TRUE(read) << symbology;
        EXPECT_EQ(read->bytes, CODE);
        EXPECT_EQ(read->symbology, symbology);
    }
}

TEST(Datamatrix, SymbolHoldsTheCodeBytesWithGroupSeparatorsAndCyrillic) {
    ASSERT_TRUE(is_dmtx_encode_available());
    // The elements are all written as std::string because a braced list in a for loop needs one
    // common type. The Cyrillic text checks bytes above 127, and the last code checks separators
    // at both ends.
    for (const std::string& code : {CODE, std::string("Код маркировки 01"), GS + "0104600000000000" + GS})
        EXPECT_EQ(test::read_datamatrix(*render_datamatrix(code)), code);
}

}  // namespace
}  // namespace orvalis::devices

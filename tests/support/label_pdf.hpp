// Label PDFs with known codes, for tests, benchmarks and the example run.
//
// Every symbol is a real Data Matrix made by libdmtx's encoder and placed on a
// PDF page through MuPDF's document writer, either as vector modules (filled
// rectangles) or as an embedded raster image. The generator returns the codes
// it placed, page by page in reading order, so callers can compare an
// extraction with the truth.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orvalis::fixtures {

// ---- codes -----------------------------------------------------------------

// Group separator, the FNC1 stand-in inside GS1 payloads.
inline constexpr char GS = '\x1d';

enum class CodeForm {
    Long,   // 01 + GTIN(14) + 21 + serial(13) + GS + 91 + 4 chars + GS + 92 + 44 chars
    Short,  // 01 + GTIN(14) + 21 + serial(13) + GS + 93 + 4 chars
};

// A marking code as the reader returns it: no leading separator, GS between
// fields. Serials draw from letters, digits and , " ' % & / so that CSV and
// shell-unsafe characters are exercised.
std::string make_marking_code(std::mt19937& rng, CodeForm form);

// ---- pages -----------------------------------------------------------------

enum class Drawing { Vector, Image };

struct Symbol {
    std::string payload;     // bytes to encode; see `gs1`
    double x_mm = 0;         // top-left corner of the symbol (without quiet zone)
    double y_mm = 0;
    double module_mm = 0.5;  // side of one module
    bool gs1 = true;         // encode a leading FNC1 and every GS as FNC1
    Drawing drawing = Drawing::Vector;
};

// Modules per side of the symbol libdmtx makes for `symbol` (always square),
// so its side on the page is symbol_modules(symbol) * symbol.module_mm.
int symbol_modules(const Symbol& symbol);

struct Text {
    std::string text;  // ASCII
    double x_mm = 0, y_mm = 0, size_pt = 8;  // y_mm: the baseline
};

struct Page {
    double width_mm = 210, height_mm = 297;
    std::vector<Symbol> symbols;
    std::vector<Text> texts;         // captions, a cover page's title
    std::vector<double> frame_mm;    // optional label frames: x, y, w, h repeated
};

// How a page is turned into a "scan": the page is rasterised, rotated, blurred,
// given noise and stored as one JPEG image filling the page.
struct ScanEffects {
    double dpi = 200;
    double rotate_deg = 1.5;  // about the page centre, counter-clockwise
    double blur_radius_px = 0.8;
    double noise_amplitude = 18;  // uniform noise, grey levels
    int jpeg_quality = 70;
    unsigned seed = 7;
};

struct PageOut {
    Page page;
    bool scanned = false;
    ScanEffects scan{};
};

// Writes the pages to `path` (a PDF). Throws std::runtime_error on failure.
void write_pdf(const std::string& path, const std::vector<PageOut>& pages);

// The same in a child process. Writing leaves this process's heap in a state
// that slows every later page render several times over, so benchmarks,
// which measure rendering, write their documents this way.
void write_pdf_in_child(const std::string& path, const std::vector<PageOut>& pages);

// ---- named layouts ---------------------------------------------------------

enum class Layout {
    Label58x40,  // 58×40 mm pages, one label each
    A4x24,       // A4, 3 × 8 labels
    A4x40,       // A4, 4 × 10 labels
    Dense,       // A4 sheet of small symbols (short codes)
    A4x24Images, // as A4x24, symbols embedded as images
    Mixed,       // cover page, labels, blank separator, a repeated code, partial last page
    Scan,        // A4x24 sheets as rotated, blurred, noisy JPEG scans
};

struct Document {
    std::vector<PageOut> pages;
    // truth[i] = codes of page i in reading order (rows top to bottom, each
    // row left to right); empty for cover and blank pages.
    std::vector<std::vector<std::string>> truth;
};

// Builds a document of `pages` pages of the layout (the Mixed layout has a
// fixed structure of at least 6 pages; `pages` adds label pages in the middle).
Document make_document(Layout layout, int pages, unsigned seed = 1);

// Every code of the document in page order, as a codes CSV would hold them.
std::vector<std::string> all_codes(const Document& doc);

// Layout names used on command lines: "label58x40", "a4x24", "a4x40", "dense",
// "a4x24-images", "mixed", "scan". Throws std::invalid_argument for others.
Layout layout_from_name(const std::string& name);
const char* layout_name(Layout layout);
std::vector<Layout> all_layouts();

}  // namespace orvalis::fixtures

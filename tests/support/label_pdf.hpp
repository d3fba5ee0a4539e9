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
// shell-unsafe characters are exercised. `extra_chars` lengthens the last
// field of a long code, for the large symbols some goods carry.
std::string make_marking_code(std::mt19937& rng, CodeForm form, int extra_chars = 0);

// ---- pages -----------------------------------------------------------------

enum class Drawing { Vector, Image };

struct Symbol {
    std::string payload;     // bytes to encode; see `gs1`
    double x_mm = 0;         // top-left corner of the symbol (without quiet zone), before turning
    double y_mm = 0;
    double module_mm = 0.5;  // side of one module
    bool gs1 = true;         // encode a leading FNC1 and every GS as FNC1
    Drawing drawing = Drawing::Vector;
    double rotate_deg = 0;   // turned about its centre, counter-clockwise as the page is shown
    bool inverted = false;   // light modules on a dark square reaching `dark_margin` modules beyond the symbol
    double dark_margin = 2;

    // Print wear of a raster symbol (Drawing::Image), as a worn thermal
    // printer leaves it: 4 dots per module, dark dots at grey level `ink`
    // (± `ink_spread`), each dark dot printed light with chance `dropout`, and
    // the dot columns in `dead_dots` (counted from the symbol's left edge) left
    // white from top to bottom, as a dead printhead element does.
    int ink = 0;
    int ink_spread = 0;
    double dropout = 0;
    std::vector<int> dead_dots{};
    unsigned wear_seed = 0;

    // Damage: this many modules inside the finder edges and clock tracks,
    // picked by `flip_seed`, printed the other way round.
    int flipped_modules = 0;
    unsigned flip_seed = 0;

    // At least this many modules per side: the smallest square symbol of at
    // least this size that holds the payload, padded as label programs that
    // print one fixed symbol size do. 0: the smallest that holds it.
    int min_modules = 0;
};

// Modules per side of the symbol libdmtx makes for `symbol` (always square),
// so its side on the page is symbol_modules(symbol) * symbol.module_mm.
int symbol_modules(const Symbol& symbol);
// The modules the page shows for `symbol`, its damage included: row-major
// from the top, symbol_modules(symbol) a side, 1 for a dark module.
std::vector<std::uint8_t> symbol_module_grid(const Symbol& symbol);

struct Text {
    std::string text;  // ASCII
    double x_mm = 0, y_mm = 0, size_pt = 8;  // y_mm: the baseline
    int grey = 0;      // 0 black … 255 white
};

// Everything on a page is given as the page is shown; a page with a /Rotate
// is stored turned back, so that a viewer applying the /Rotate shows it so.
struct Page {
    double width_mm = 210, height_mm = 297;
    std::vector<Symbol> symbols;
    std::vector<Text> texts;         // captions, a cover page's title
    std::vector<double> frame_mm;    // optional label frames: x, y, w, h repeated
    std::vector<double> fill_mm{};   // dark label backgrounds under everything else: x, y, w, h repeated
    std::vector<double> cover_mm{};  // white patches over everything else (a defaced label): x, y, w, h repeated
    int rotate = 0;                  // the page's /Rotate: 0, 90, 180 or 270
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

// How a page (a label) is turned into a phone photograph placed on an A4
// page: seen in perspective on a darker desk, lit unevenly, out of focus,
// with sensor noise, stored as a JPEG.
struct PhotoEffects {
    int width_px = 1280, height_px = 960;  // the camera image
    double label_fraction = 0.55;          // label width ÷ image width, before perspective
    double tilt_deg = 0;                   // the label turned in the photo
    double corner_jitter = 0.06;           // each corner moved by up to this fraction of the label width
    double light_low = 0.6;                // illumination falls from 1 to this across the image
    double blur_px = 1.2;                  // gaussian sigma in camera pixels
    double noise_amplitude = 10;
    int jpeg_quality = 70;
    unsigned seed = 1;
    double place_x_mm = 15, place_y_mm = 20, place_width_mm = 180;  // where the photo sits on the A4 page
};

struct PageOut {
    Page page;
    bool scanned = false;
    ScanEffects scan{};
    bool photographed = false;  // `page` is the photographed label; the PDF page is A4
    PhotoEffects photo{};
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
    // Hard label files:
    Thermal,        // 58×40 mm one-label pages, worn thermal prints: grey ink, dead printhead dots
    LargeTilted,    // A4, 2 × 7 framed labels, large multi-region symbols (40 to 64 modules) tilted up to 5°
    Photo,          // A4 pages each holding a phone photo of one 58×40 mm label
    Inverted,       // A4x24 sheets with light modules on dark squares or dark labels
    Packed,         // A4, 7 × 10 symbols edge to edge (gaps of 0 to 1 module)
    RotatedPages,   // pages with /Rotate 90, 180, 270; 16 symbols each at arbitrary angles
    // The same label pages behind a cover sheet without codes:
    A4x24Cover,      // a cover, then A4x24 sheets
    Label58x40Cover, // a 58×40 mm cover, then 58×40 mm label pages
};

struct Document {
    std::vector<PageOut> pages;
    // truth[i] = codes of page i in reading order (rows top to bottom, each
    // row left to right); empty for cover and blank pages.
    std::vector<std::vector<std::string>> truth;
};

// Builds a document of `pages` pages of the layout (the Mixed layout has a
// fixed structure of at least 6 pages; `pages` adds label pages in the middle;
// the cover layouts add the cover to `pages` label pages, which are those of
// A4x24 or Label58x40 for the same seed).
Document make_document(Layout layout, int pages, unsigned seed = 1);

// Spoils label `label` (from 0, in reading order) of page `page` (from 0):
// a white patch covers the right half of its symbol, so the place still looks
// like a symbol but gives no code. The code leaves the page's truth.
void deface_label(Document& doc, int page, int label);
// Takes label `label` of page `page` away, symbol and caption (its frame
// stays). The code leaves the page's truth.
void remove_label(Document& doc, int page, int label);

// Every code of the document in page order, as a codes CSV would hold them.
std::vector<std::string> all_codes(const Document& doc);

// Layout names used on command lines: "label58x40", "a4x24", "a4x40", "dense",
// "a4x24-images", "mixed", "scan", "thermal", "large-tilted", "photo",
// "inverted", "packed", "rotated-pages", "a4x24-cover", "label58x40-cover".
// Throws std::invalid_argument for others.
Layout layout_from_name(const std::string& name);
const char* layout_name(Layout layout);
std::vector<Layout> all_layouts();
// The hard label files among them.
std::vector<Layout> hard_layouts();

// ---- randomised variants -----------------------------------------------------

// Sheets as other label programs make them, every size, spacing, drawing and
// wear picked at random from the seed, so that a sweep over many seeds shows
// what a recognition change does to each kind of sheet.
enum class Variant {
    SmallSheet,   // A4, 50 to 91 symbols of 8 to 12 mm side, vector
    Sizes,        // one symbol side of 8 to 30 mm a sheet, 10 to 88 modules, now and then a small
                  // symbol that holds no marking code (digits only); vector or raster
    BigTilted,    // A4, 2 columns of framed labels with large symbols (40 to 64 modules) tilted up to 5°,
                  // the page a 150 to 300 dpi raster with a light blur
    Raster,       // symbols embedded as 150 to 300 dpi images, or the page a 150 to 300 dpi scan
                  // (3 to 6 pixels a module) turned up to 1° with blur and noise
    PackedMixed,  // A4, symbols of 16 to 24 mm and mixed module counts edge to edge (gaps of 0 to 1 module)
    PhonePhoto,   // A4 pages each holding a phone photo of one 58×40 mm label
    Captioned,    // A4 24-, 40- or 60-up framed labels with the code's first 31 characters printed
                  // under the symbol, product lines and a logo beside it; a cover and a blank page now and then
};

// Variant names used on command lines: "small-sheet", "sizes", "big-tilted",
// "raster", "packed-mixed", "phone-photo", "captioned" (none of them a layout
// name). variant_from_name throws std::invalid_argument for others.
std::vector<Variant> all_variants();
const char* variant_name(Variant variant);
Variant variant_from_name(const std::string& name);

// Builds `pages` label pages of the variant (Captioned may add a cover and a
// blank page to them); the seed picks every random choice, so the same seed
// gives the same document. Truth as for make_document.
Document make_variant_document(Variant variant, int pages, unsigned seed = 1);

}  // namespace orvalis::fixtures

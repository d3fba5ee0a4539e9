// A page image read region by region with the symbol reader: the regions the
// symbol locator finds, each read plainly, as a grid of packed symbols or
// inverted, and those that do not read kept for the rescues. The page decoder
// runs it when zxing-cpp reads the symbols.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "recognition/image_ops.hpp"
#include "recognition/page_decoder.hpp"
#include "recognition/symbol_locator.hpp"
#include "recognition/symbol_reader.hpp"

namespace orvalis::recognition {

// How a region that the plain reading could not read is read again, in the
// order that rescues most: light lines closed (a dead printhead dot),
// enlarged and sharpened (a blurred photo), enlarged, the 3 × 3 median, and
// enlarged by half (a blurred photo whose modules the reader's own
// threshold windows halve or double badly).
enum class Rescue { CloseInk, UpscaleSharpen, Upscale, Median, UpscaleHalf };
inline constexpr Rescue RESCUES[] = {Rescue::CloseInk, Rescue::UpscaleSharpen, Rescue::Upscale, Rescue::Median,
                                     Rescue::UpscaleHalf};

// One page image read region by region with the symbol reader. Regions it cannot
// read at first are kept and tried again, one rescue at a time.
class LocatedPage {
public:
    // `read_before`: symbols of the page read already, when it is read
    // again larger (in pixels of `grey`). A region that one of them about
    // fills is passed over; a region that holds more than one of them (two
    // labels the locator could not part) is read all the same.
    LocatedPage(const Image& grey, int timeout_ms, std::vector<SymbolFind> read_before = {})
        : grey_(grey), timeout_ms_(timeout_ms), read_before_(std::move(read_before)) {}

    enum class Pass {
        First,      // the page itself; what does not read is kept for the rescues
        Variant,    // a variant of the page (the same size)
        Flattened,  // the page, located on `where`, its light evened out
    };

    // Every region not already covered by a find is read plainly, as a grid of
    // packed symbols, or inverted.
    // Square regions, where symbols are, come first, and the pass ends as
    // soon as `enough` says the page has all its codes.
    void scan(const Image& image, std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known, Pass pass,
              const Image* where = nullptr, const std::function<bool()>& enough = {});

    // A variant of the page that is a map of its grey levels (autocontrast,
    // equalisation, thresholds) is located without being made: a monotonic
    // map keeps the order of grey levels, so the variant's ink threshold is a
    // grey threshold on the first pass's cells. Only the crops of places the
    // page itself did not show are mapped and read.
    void scan_mapped(const Lut& lut, std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known);

    bool has_unread() const { return !unread_.empty(); }

    // Every mark on the page, down to the faintest grey, lies on a symbol
    // read, now or before: no variant of the page can show another one. A
    // sheet with empty label slots is such a page, and costs no more than a
    // full one.
    bool all_ink_read(const std::vector<SymbolFind>& finds) const;

    // The symbols read, now or before, stand on a grid of labels and fill
    // every slot of it.
    bool fills_its_grid(const std::vector<SymbolFind>& finds) const;

    // The places of the page that looked like a symbol and still gave no
    // code: the slots of the page's label grid without a symbol read that
    // hold a symbol's ink, those kept for the rescues, and the other regions
    // the page showed that have about the shape and size of a symbol read (a
    // symbol half torn away no longer looks square). A place that holds a
    // symbol read, now or before, is none; places that overlap count once.
    // Boxes of the ink, in page pixels.
    std::vector<PixelBox> unread_places(const std::vector<SymbolFind>& finds) const;

    // One rescue over the regions still unread.
    void rescue(Rescue how, std::vector<SymbolFind>& out);

    // A photo out of focus by about half a module, whose modules run
    // together: the squares around the places that still gave no code (the
    // whole page, when nothing on it read) are read by their module grids
    // with the blur taken out. For a page still short after everything else;
    // it ends as soon as `enough` says the page has all its codes.
    void read_out_of_focus(const std::vector<SymbolFind>& finds, std::vector<SymbolFind>& out,
                           const std::function<bool()>& enough) const;

    // zxing-cpp's own search of the whole page, for a symbol the locator
    // could not part from its surroundings. It reads at most one symbol of an
    // image and none of a sheet of several, so it can only add something to
    // a page that gave nothing else, after the rescues, the light taken out
    // and the variants: on a photo of one label, which they read, it finds
    // nothing and costs as much as they do. Pages above an A1 sheet at zoom
    // 2.5 are left to the locator.
    void read_whole(std::vector<SymbolFind>& out) const;

    // A photo whose symbol the locator could not part from the dark ground
    // around the label: the large regions the page showed that gave nothing
    // are read whole, enlarged by half. For a page that gave nothing at all.
    void read_grounds(std::vector<SymbolFind>& out);

private:
    // Whether the centre of a symbol read before lies in `reg`.
    bool holds_read_before(const Region& reg) const;
    // `finds` and the symbols read before: `finds` itself when there are
    // none, else both put together in `joined`.
    const std::vector<SymbolFind>& with_read_before(const std::vector<SymbolFind>& finds,
                                                    std::vector<SymbolFind>& joined) const;

    // Whether `reg` is explained by a symbol of `out` or `known`, or filled
    // by one read before; `before_as_known`: explained by one read before, as
    // by a known one (a variant, which adds only places the page did not show).
    bool covered(const Region& reg, const std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known,
                 bool before_as_known = false) const;

    // Neither read already nor a place the page itself showed: a variant only
    // adds the places it shows anew, since what the page showed was read, or
    // tried with every rescue, already.
    bool fresh(const Region& reg, const std::vector<SymbolFind>& out, const std::vector<SymbolFind>& known) const;

    static bool squarish(const Region& r) { return std::max(r.width, r.height) <= 1.3 * std::min(r.width, r.height); }

    // Square enough, and not most of the page (a dark desk around a photo),
    // to be one symbol: worth the rescues.
    static bool symbol_like(const Image& image, const Region& reg);

    struct Unread {
        const Image* image;  // the page or the variant it was found on
        Region reg;
        bool inverted;
        int pad = -1;  // white border around the crop; -1: part of the region's own margin
    };

    // Reads the symbols of one region; false when none could be read. Squares
    // of packed symbols that do not read are kept for the rescues.
    bool read_region(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out);

    // Clean label pages (vector or crisp raster symbols, upright) read much
    // faster without the reader's search: the symbol's modules are sampled
    // from its ink box and drawn again, three pixels each, for the reader to
    // take as they are. A page where that fails three times running, before
    // it ever worked, is not such a page: its other regions go straight to
    // the searching read.
    // Squares with a finder's corner in the region (symbols of mixed sizes
    // packed edge to edge), largest first, each read alone on white. Those
    // that give nothing join `unread`.
    void read_corners(const Image& image, const Region& reg, int level, std::size_t before,
                      std::vector<SymbolFind>& out, std::vector<Unread>& unread);

    bool read_pure(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out);

    // A symbol beside its own text (a caption, the product's name) in one
    // region: the region's ink falls into blocks parted by paper, and each
    // block that shows a finder is read by its modules as `read_pure` does.
    // True when every such block gave a code and the blocks left are too
    // thin to hold a symbol of the size read (lines of text, rules); anything
    // else is left to the searching read. Off, as `read_pure`, on a page
    // where it failed three times before it ever worked.
    bool read_blocks(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out);

    static std::optional<SymbolFind> read_resampled(const Image& image, const Region& reg, int level);

    // Light modules on a dark ground read as dark on light. A dark ground may
    // hold several symbols (dark labels close together): they are located on
    // the inverted region and read one by one.
    bool read_inverted(const Image& image, const Region& reg, std::vector<SymbolFind>& out);

    // zxing-cpp returns one symbol per image, so a region that holds more (two
    // labels closer than the locator could part) is read again with each
    // symbol found painted over. Once the page has the codes it is expected
    // to hold, only while what is left of the region may still hold a symbol
    // (`may_hold_symbol`), as the page's other regions then are.
    void more_in_region(const Image& image, const Region& reg, int level, std::vector<SymbolFind>& out);

    const Image& grey_;
    int timeout_ms_;  // bounds a reader's search of a whole page
    std::vector<SymbolFind> read_before_;
    CellMap cells_;  // of the page itself, from the first pass
    std::vector<Unread> unread_;
    std::vector<Region> grounds_;  // large regions of the page itself that gave nothing
    std::vector<Region> tried_;  // regions of the page itself, read or not
    // Small squares already read enlarged and sharpened, in vain, on the image they were found on.
    std::vector<std::pair<const Image*, Region>> sharpened_;
    bool keep_unread_ = false;
    const std::function<bool()>* enough_ = nullptr;  // of the pass under way, if it has one
    int pure_hits_ = 0, pure_misses_ = 0;
    int block_hits_ = 0, block_misses_ = 0;
};

}  // namespace orvalis::recognition

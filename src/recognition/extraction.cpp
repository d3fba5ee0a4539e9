#include "recognition/extraction.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>
#include <unordered_set>

#include "common/diagnostics.hpp"
#include "common/platform.hpp"
#include "common/russian.hpp"
#include "recognition/engine.hpp"
#include "recognition/modes.hpp"
#include "recognition/page_decoder.hpp"
#include "recognition/symbol_locator.hpp"

namespace orvalis::recognition {
namespace {

struct PageResult {
    std::vector<PageCode> codes;
    std::string trace;                // console lines of the page, printed when it is committed
    std::optional<int> short_count;   // set when the page stayed short after its recheck
    std::optional<PageMarks> marks;   // with it: the symbols read and the places not read
    bool damaged = false;             // MuPDF could not read the page whole
    bool shrunk = false;              // drawn below its zoom: too large for the pixel budget
    bool stopped = false;             // a stop request cut its work short: not committed
    std::exception_ptr error;
};

// A page drawn before the plan was known.
struct EarlyPage {
    Image grey;
    double zoom = 0;         // the zoom asked for
    double drawn_zoom = 0;   // the zoom it was drawn at
    int damage = 0;          // what loading and drawing it met
};

// The warnings a page's reading gives besides its codes.
void trace_page_faults(const PdfPage& page, int damage, double zoom, double drawn_zoom, int page_no,
                       const TraceSink& trace) {
    if (damage > 0)
        trace("[WARN] стр. " + std::to_string(page_no) + ": страница прочитана не полностью — PDF повреждён\n");
    if (drawn_zoom < zoom) {
        const auto [w, h] = page.size();
        const auto mm = [](double pt) { return std::to_string(static_cast<long>(pt / 72 * 25.4)); };
        char zoom_text[32];
        std::snprintf(zoom_text, sizeof zoom_text, "%.2f", drawn_zoom);
        trace("[WARN] стр. " + std::to_string(page_no) + ": страница слишком большая (" + mm(w) + " × " + mm(h) +
              " мм), отрисована в масштабе " + zoom_text + "\n");
    }
}

// A page MuPDF could not load or draw at all (a broken page tree, a file
// changed while it is read): it counts as damaged, and the other pages are
// read and kept.
void trace_lost_page(int page_no, const PdfError& e, const TraceSink& trace) {
    trace("[WARN] стр. " + std::to_string(page_no) + ": страница не прочитана — PDF повреждён (" + e.what() + ")\n");
}

// Places in pixels of a page drawn at `zoom`, in points.
std::vector<MarkBox> in_points(const std::vector<PixelBox>& places, double zoom) {
    std::vector<MarkBox> out;
    out.reserve(places.size());
    for (const auto& p : places) out.push_back({p.x / zoom, p.y / zoom, p.width / zoom, p.height / zoom});
    return out;
}

// `unread`, when given, receives the places the recheck found but could not
// read, in points of the page as shown.
std::vector<PageCode> recheck(const PdfPage& page, std::vector<PageCode> found, int expected, int page_no,
                              const TraceSink& trace, std::vector<MarkBox>* unread = nullptr) {
    const auto& quality = recognition_mode(Mode::Quality);
    const Image grey = render_page_grey(page, RECHECK_ZOOM);
    std::vector<PixelBox> places;
    const auto again = decode_page(grey, "стр. " + std::to_string(page_no) + " (перепроверка)", quality.timeout,
                                   quality.variants, expected, {}, trace, std::nullopt, unread ? &places : nullptr,
                                   &found);
    // A large page is drawn below the zoom asked for.
    if (unread) *unread = in_points(places, page.drawn_zoom() > 0 ? page.drawn_zoom() : RECHECK_ZOOM);
    found.insert(found.end(), again.begin(), again.end());  // `again` holds only codes besides them
    return found;
}

// The marks of a page that stayed short: a box around every code read (its
// place kept in fractions of the page's height) and the places not read that
// hold none of them, numbered in reading order.
PageMarks page_marks(const PdfPage& page, int page_no, const std::vector<PageCode>& codes,
                     const std::vector<MarkBox>& unread) {
    PageMarks marks;
    marks.page = page_no;
    std::tie(marks.width, marks.height) = page.size();
    for (const auto& c : codes) {
        const double side = c.size * marks.height;
        marks.read.push_back({c.x * marks.height - side / 2, c.y * marks.height - side / 2, side, side});
    }
    std::vector<PageCode> order;  // the places as codes, to be put in reading order
    for (std::size_t i = 0; i < unread.size(); ++i) {
        const MarkBox& b = unread[i];
        const double cx = b.x + b.width / 2, cy = b.y + b.height / 2;
        const bool holds_read = std::any_of(marks.read.begin(), marks.read.end(), [&](const MarkBox& r) {
            return (cx >= r.x && cx < r.x + r.width && cy >= r.y && cy < r.y + r.height) ||
                   (r.x + r.width / 2 >= b.x && r.x + r.width / 2 < b.x + b.width && r.y + r.height / 2 >= b.y &&
                    r.y + r.height / 2 < b.y + b.height);
        });
        if (!holds_read) order.push_back({std::to_string(i), cx, cy, std::max(b.width, b.height)});
    }
    sort_reading_order(order);
    for (const auto& o : order) marks.unread.push_back(unread[std::stoul(o.text)]);
    return marks;
}

// The sides of a page's symbols, in fractions of its height: the smallest and
// the largest read. A sheet may mix symbols of short codes and of long ones,
// two or three times as large.
struct SymbolSides {
    double smallest = 0, largest = 0;
    bool known() const { return largest > 0; }
    SymbolSides scaled(double by) const { return {smallest * by, largest * by}; }
};

SymbolSides symbol_sides(const std::vector<PageCode>& codes) {
    SymbolSides sides;
    for (const auto& c : codes) {
        if (c.size <= 0) continue;
        sides.smallest = sides.known() ? std::min(sides.smallest, c.size) : c.size;
        sides.largest = std::max(sides.largest, c.size);
    }
    return sides;
}

// Symbols keep their shape drawn with sharp edges where their modules,
// measured, are at least this wide (pixels; about 2.5 as they are, the
// measure reading low) and their sides turn at most this far from the axes
// (degrees): the steps of a turned symbol's sharp edges cost the reader
// more than its drawing saves.
constexpr double MIN_SHARP_MODULE = 2.2;
constexpr double MAX_SHARP_TILT = 1.0;

// Whether the symbols read on `grey` (none: no) keep their shape drawn sharp
// at `scale` times its zoom.
bool sharp_keeps_shape(const Image& grey, const std::vector<PageCode>& codes, double scale) {
    if (codes.empty()) return false;
    const double h = grey.height;
    return std::all_of(codes.begin(), codes.end(), [&](const PageCode& c) {
        return c.tilt <= MAX_SHARP_TILT && module_side(grey, c.x * h, c.y * h, c.size * h) * scale >= MIN_SHARP_MODULE;
    });
}

// How the pages after the first are drawn, learnt from the pages read, in
// whatever order the workers read them: sharp once the first page and
// SHARP_AFTER more showed symbols that keep their shape so, smooth for good
// once one did not (pages of one document may differ, each sheet of its own
// kind). A page drawn sharp that leaves a place unread did not.
constexpr int SHARP_AFTER = 2;
class EdgesLearnt {
public:
    explicit EdgesLearnt(bool first_page_keeps) : smooth_(!first_page_keeps) {}
    Edges next() const { return !smooth_ && kept_ >= SHARP_AFTER ? Edges::Sharp : Edges::Smooth; }
    bool learning() const { return !smooth_; }
    void learn(bool kept) {
        if (kept)
            ++kept_;
        else
            smooth_ = true;
    }

private:
    std::atomic<bool> smooth_;
    std::atomic<int> kept_{0};
};

// Whether a place that looked like a symbol and gave no code has the side of
// one of the page's symbols (`sides`, in the place's units), and is no
// sliver: a symbol half torn away is still half as wide as it is high, a
// stroke of a letter or a scratch is far less.
template <class Box>
bool of_symbol_size(const Box& place, const SymbolSides& sides) {
    const double longer = std::max(place.width, place.height), shorter = std::min(place.width, place.height);
    return longer >= 0.4 * sides.smallest && longer <= 1.5 * sides.largest && shorter >= 0.3 * sides.smallest;
}

// Whether `place` (pixels of a page `page_height` high) shares at least a
// fifth of its area, or of the symbol's, with a symbol of `codes`.
bool on_symbol_read(const PixelBox& place, const std::vector<PageCode>& codes, double page_height) {
    return std::any_of(codes.begin(), codes.end(), [&](const PageCode& c) {
        const double side = c.size * page_height;
        const PixelBox symbol{c.x * page_height - side / 2, c.y * page_height - side / 2, side, side};
        const double shared = shared_area(place, symbol);
        return shared > 0 && shared >= 0.2 * std::min(place.width * place.height, side * side);
    });
}

// Of a place's side, the margin drawn around it when it is read again.
constexpr double PLACE_MARGIN = 0.2;
// Places read again on their own cover at most this share of their page.
constexpr double MAX_PLACES_SHARE = 0.25;

// The sides of the symbols read on a page, or, on a page where none was, of
// the document's (`document_sides`); unknown without either.
SymbolSides page_symbol_sides(const std::vector<PageCode>& codes, const SymbolSides& document_sides) {
    return codes.empty() ? document_sides : symbol_sides(codes);
}

// How many of `places` — boxes in units of a page `page_height` high that
// looked like a symbol and gave no code — have the size of the symbols read
// (or, on a page where none was read, of the document's symbols,
// `document_sides`): each is taken for a symbol the page holds, so the page
// holds at least that many more codes than were read. None without a size to
// compare with (a cover before any code).
template <class Box>
int likely_symbols(const std::vector<Box>& places, const std::vector<PageCode>& codes, double page_height,
                   const SymbolSides& document_sides = {}) {
    const SymbolSides sides = page_symbol_sides(codes, document_sides);
    if (!sides.known() || page_height <= 0) return 0;
    return static_cast<int>(std::count_if(places.begin(), places.end(), [&](const Box& p) {
        return of_symbol_size(p, sides.scaled(page_height));
    }));
}

// Places of the page's symbol size that did not read are drawn again on
// their own, half as large again as they were seen, and read: most are
// symbols too small or too close to their neighbours for the page's zoom, and
// drawing only them costs a fraction of drawing the whole page again.
// `places` are in pixels of the page's image, `image_height` high and drawn at
// `drawn_zoom`; those that gave a code are taken out of them, and the codes
// join `codes` in reading order. Returns how many codes they gave.
int read_places_closer(const PdfPage& page, double drawn_zoom, double image_height, std::vector<PageCode>& codes,
                       std::vector<PixelBox>& places, const SymbolSides& document_sides, int page_no,
                       const StopCheck& stop, const TraceSink& trace) {
    const SymbolSides sides = page_symbol_sides(codes, document_sides);
    if (!sides.known() || image_height <= 0 || drawn_zoom <= 0) return 0;
    std::vector<std::size_t> chosen;
    std::vector<MarkBox> parts;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const PixelBox& p = places[i];
        if (!of_symbol_size(p, sides.scaled(image_height))) continue;
        // A margin for the quiet zone, or what of the neighbours touches it.
        const double margin = PLACE_MARGIN * std::max(p.width, p.height);
        chosen.push_back(i);
        parts.push_back({(p.x - margin) / drawn_zoom, (p.y - margin) / drawn_zoom,
                         (p.width + 2 * margin) / drawn_zoom, (p.height + 2 * margin) / drawn_zoom});
    }
    // Places that cover much of the page (a label photographed close) are
    // read as well by drawing the whole page again, which follows when they
    // do not read.
    double area = 0;
    for (const MarkBox& b : parts) area += b.width * b.height;
    const auto [width_pt, height_pt] = page.size();
    if (parts.empty() || area > MAX_PLACES_SHARE * width_pt * height_pt) return 0;
    const double zoom = 1.5 * drawn_zoom;
    const std::vector<PagePart> drawn = render_page_parts_grey(page, zoom, parts);
    const double page_height = image_height * zoom / drawn_zoom;  // the page's, in pixels of the parts
    const auto& quality = recognition_mode(Mode::Quality);
    const TraceSink silent = [](std::string_view) {};
    std::unordered_set<std::string> known;
    for (const auto& c : codes) known.insert(c.text);
    std::vector<bool> read(places.size());
    int fresh = 0;
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        const Image& img = drawn[k].image;
        if (img.pixels.empty() || (stop && stop())) continue;
        for (const PageCode& c : decode_page(img, {}, quality.timeout, quality.variants, 0, stop, silent, false)) {
            if (!known.insert(c.text).second) continue;
            const double h = img.height;
            const double x = drawn[k].x + c.x * h, y = drawn[k].y + c.y * h;  // pixels of the parts' zoom
            codes.push_back({c.text, x / page_height, y / page_height, c.size * h / page_height, c.tilt});
            ++fresh;
            // A neighbour drawn whole in the margin is a code, but not the place's.
            const PixelBox& p = places[chosen[k]];
            const double px = x * drawn_zoom / zoom, py = y * drawn_zoom / zoom;
            if (px >= p.x && px < p.x + p.width && py >= p.y && py < p.y + p.height) read[chosen[k]] = true;
        }
    }
    std::vector<PixelBox> still_unread;
    for (std::size_t i = 0; i < places.size(); ++i)
        if (!read[i]) still_unread.push_back(places[i]);
    places = std::move(still_unread);
    sort_reading_order(codes);
    trace("[>] стр. " + std::to_string(page_no) + " (перепроверка мест: " + std::to_string(parts.size()) + ")");
    if (fresh > 0)
        trace(" [" + std::string(reading_engine_name(current_engine())) + " x" + std::to_string(fresh) + "]");
    trace("\n");
    return fresh;
}

// A page read again because it holds more than it gave: its codes then and
// the count it holds — at least `expected`, and every symbol read or still
// shown unread — with the page's marks when it stays short of that.
struct Rechecked {
    std::vector<PageCode> codes;  // in reading order
    int holds = 0;
    std::optional<PageMarks> short_marks;
};

// `shown` are places of the page's first reading, in points, that did not
// read: drawn again larger, a symbol may join its frame or its neighbour and
// show no place of its own, yet it is still there. Those that no code read
// again lies in count with the recheck's own places.
Rechecked recheck_whole(const PdfPage& page, std::vector<PageCode> codes, int want, int expected, int page_no,
                        const std::vector<MarkBox>& shown, const TraceSink& trace,
                        const SymbolSides& document_sides = {}) {
    std::vector<MarkBox> unread;
    Rechecked r;
    r.codes = recheck(page, std::move(codes), want, page_no, trace, &unread);
    sort_reading_order(r.codes);
    const auto centre_in = [](const MarkBox& a, const MarkBox& b) {
        const double cx = a.x + a.width / 2, cy = a.y + a.height / 2;
        return cx >= b.x && cx < b.x + b.width && cy >= b.y && cy < b.y + b.height;
    };
    for (const MarkBox& place : shown)
        if (std::none_of(unread.begin(), unread.end(),
                         [&](const MarkBox& u) { return centre_in(place, u) || centre_in(u, place); }))
            unread.push_back(place);
    const int read = static_cast<int>(r.codes.size());
    PageMarks marks = page_marks(page, page_no, r.codes, unread);
    r.holds = std::max(expected, read + likely_symbols(marks.unread, r.codes, marks.height, document_sides));
    if (read < r.holds) {
        r.short_marks = std::move(marks);
        trace("[WARN] стр. " + std::to_string(page_no) + ": распознано " + std::to_string(read) + " из " +
              std::to_string(r.holds) + " даже после перепроверки\n");
    }
    return r;
}

std::vector<std::string> texts_of(const std::vector<PageCode>& codes) {
    std::vector<std::string> out;
    out.reserve(codes.size());
    for (const auto& c : codes) out.push_back(c.text);
    return out;
}

// Everything a page after the first needs to be processed on its own.
struct DocumentPlan {
    const RecognitionMode* mode;
    int expected;
    SymbolSides symbol_sides;  // of the first page's symbols
    std::shared_ptr<EdgesLearnt> edges;  // shared by the workers
    int page_count;
    std::function<bool()> stop_requested;
};

// `early` is the page already drawn at `early_zoom` while the plan was open;
// it serves when the plan's zoom is the same.
PageResult process_page(const PdfDocument& doc, int page_no, const DocumentPlan& plan, std::optional<EarlyPage> early) {
    PageResult res;
    const TraceSink trace = [&res](std::string_view s) { res.trace.append(s); };
    try {
        const PdfPage page = doc.load_page(page_no - 1);
        std::vector<PageCode> codes;
        bool blank = false;
        int early_damage = 0;
        double drawn_zoom = 0;
        std::vector<PixelBox> places;  // looked like a symbol, gave no code
        double image_height = 0;
        const bool use_early = early && early->zoom == plan.mode->zoom;
        const bool sharp = !use_early && plan.edges->next() == Edges::Sharp;
        {
            const Image grey = use_early ? std::move(early->grey)
                                         : render_page_grey(page, plan.mode->zoom, plan.stop_requested,
                                                            sharp ? Edges::Sharp : Edges::Smooth);
            if (use_early) early_damage = early->damage;
            drawn_zoom = use_early ? early->drawn_zoom : page.drawn_zoom();
            early.reset();
            blank = is_blank_page(grey);
            image_height = grey.height;
            codes = decode_page(grey, "стр. " + std::to_string(page_no), plan.mode->timeout, plan.mode->variants,
                                plan.expected, plan.stop_requested, trace, blank, &places);
            if (plan.edges->learning() && !codes.empty()) plan.edges->learn(sharp_keeps_shape(grey, codes, 1));
        }
        // A page below the first page's count may reach it by its places
        // drawn closer, and then need not be drawn again whole. A page that
        // has the count already is drawn again whole where it shows places:
        // no expectation vouches for what it holds beyond that.
        int closer = 0;
        if (!blank && static_cast<int>(codes.size()) < plan.expected && !plan.stop_requested())
            closer = read_places_closer(page, drawn_zoom, image_height, codes, places, plan.symbol_sides, page_no,
                                        plan.stop_requested, trace);
        const int n = static_cast<int>(codes.size());
        // At its count, a place that shares a fifth of itself, or of the
        // symbol, with a symbol read is that symbol seen in part or with its
        // label's frame (the frame's corner taken for a finder's, around the
        // symbol's lower half), not one more symbol: it does not call for
        // drawing the page again.
        if (closer == 0 && n >= plan.expected)
            std::erase_if(places, [&](const PixelBox& p) { return on_symbol_read(p, codes, image_height); });
        // The page holds at least the symbols it shows: those read and the
        // places of their size that did not read. A last page may rightly
        // hold fewer codes than the others, unless it shows such places.
        const bool last = page_no == plan.page_count;
        const int shown = n + likely_symbols(places, codes, image_height, plan.symbol_sides);
        const bool below = !last && n < plan.expected;
        // A symbol drawn sharp keeps its ink, and so its place, even where
        // its modules lose their shape: places unread tell that the edges
        // failed.
        if (sharp && shown > n) plan.edges->learn(false);
        // Below the first page's count with every place that looked like a
        // symbol read: the page holds fewer labels (empty slots), and reading
        // it again larger finds nothing more. It is named as short without
        // that cost.
        const bool all_read = !blank && below && n > 0 && shown == n;
        // So is one that its places drawn closer took beyond the count: a
        // symbol that showed no place of its own (one joined to its
        // neighbour) is found only so.
        const bool beyond = closer > 0 && n > plan.expected;
        if (all_read && !plan.stop_requested()) {
            res.short_count = n;
            res.marks = page_marks(page, page_no, codes, {});
            trace("[WARN] стр. " + std::to_string(page_no) + ": распознано " + std::to_string(n) + " из " +
                  std::to_string(plan.expected) + ", других символов на странице не видно\n");
        } else if (!blank && (shown > n || below || beyond) && !plan.stop_requested()) {
            // Below the count, the places that did not read are taken for
            // symbols even where the page drawn again shows none; at the
            // count, they are most often a photo's noise.
            const std::vector<MarkBox> still_shown =
                n < plan.expected ? in_points(places, drawn_zoom) : std::vector<MarkBox>{};
            Rechecked again = recheck_whole(page, std::move(codes), std::max(plan.expected, shown),
                                            last ? 0 : plan.expected, page_no, still_shown, trace, plan.symbol_sides);
            codes = std::move(again.codes);
            if (again.short_marks) {
                res.short_count = static_cast<int>(codes.size());
                res.marks = std::move(again.short_marks);
            }
        }
        if (last && !res.short_count && static_cast<int>(codes.size()) < plan.expected && !blank)
            trace("[INFO] последняя страница неполная: " + std::to_string(codes.size()) + " из " +
                  std::to_string(plan.expected) + " — это нормально\n");
        res.codes = std::move(codes);
        res.damaged = page.damage() + early_damage > 0;
        res.shrunk = drawn_zoom < plan.mode->zoom;
        trace_page_faults(page, page.damage() + early_damage, plan.mode->zoom, drawn_zoom, page_no, trace);
        res.stopped = plan.stop_requested();
    } catch (const PdfError& e) {
        res.codes.clear();
        res.damaged = true;
        trace_lost_page(page_no, e, trace);
    } catch (...) {
        res.error = std::current_exception();
    }
    return res;
}

// Workers that process the pages after the analysed ones ahead of the
// committing thread, never more than `window` pages ahead, so memory does not
// grow with the document. They start with the document: while the caller
// analyses the first pages, they open their own documents and draw the next
// pages at a guessed zoom, and decode them once the plan is known. A page the
// caller analysed itself is dropped, a page drawn at another zoom than the
// plan's is drawn again: the results are those of one worker.
class PagePool {
public:
    // The workers open `path` from `bytes` when the run read it (read_pdf_bytes).
    PagePool(const std::string& path, std::shared_ptr<const FileBytes> bytes, int workers, int page_count,
             double guessed_zoom)
        : bytes_(std::move(bytes)), page_count_(page_count), guessed_zoom_(guessed_zoom), window_(2 * workers + 2) {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this, path] { run(path); });
    }
    ~PagePool() {
        {
            std::lock_guard lock(mutex_);
            abort_ = true;
        }
        cv_.notify_all();
        for (auto& t : threads_) t.join();
    }

    // Pages from `first_page` on are decoded by `plan`; those before were the caller's.
    void start(const DocumentPlan& plan, int first_page) {
        {
            std::lock_guard lock(mutex_);
            plan_ = plan;
            first_page_ = first_page;
            next_commit_ = first_page;
            next_page_ = std::max(next_page_, first_page);
        }
        cv_.notify_all();
    }

    PageResult take(int page_no) {
        std::unique_lock lock(mutex_);
        cv_.wait(lock, [&] { return results_.count(page_no) != 0; });
        PageResult res = std::move(results_[page_no]);
        results_.erase(page_no);
        next_commit_ = page_no + 1;
        cv_.notify_all();
        return res;
    }

private:
    void run(const std::string& path) {
        std::optional<PdfDocument> doc;
        PdfError open_error("");
        try {
            doc.emplace(path, bytes_);
        } catch (const PdfError& e) {
            open_error = e;
        }
        for (;;) {
            int page_no;
            bool planned;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return abort_ || next_page_ > page_count_ || next_page_ < next_commit_ + window_; });
                if (abort_ || next_page_ > page_count_) return;
                page_no = next_page_++;
                planned = plan_.has_value();
            }
            std::optional<EarlyPage> early;
            if (!planned && doc) {
                try {
                    const PdfPage page = doc->load_page(page_no - 1);
                    Image grey = render_page_grey(page, guessed_zoom_);
                    early = EarlyPage{std::move(grey), guessed_zoom_, page.drawn_zoom(), page.damage()};
                } catch (...) {
                    // drawn again, and its failure reported, once the plan is known
                }
            }
            DocumentPlan plan;
            {
                std::unique_lock lock(mutex_);
                cv_.wait(lock, [&] { return abort_ || plan_.has_value(); });
                if (abort_) return;
                if (page_no < first_page_) continue;  // analysed by the caller
                plan = *plan_;
            }
            PageResult res;
            if (doc) {
                res = process_page(*doc, page_no, plan, std::move(early));
            } else {
                // The file changed since the run opened it.
                res.damaged = true;
                trace_lost_page(page_no, open_error, [&res](std::string_view s) { res.trace.append(s); });
            }
            {
                std::lock_guard lock(mutex_);
                results_[page_no] = std::move(res);
            }
            cv_.notify_all();
        }
    }

    const std::shared_ptr<const FileBytes> bytes_;
    const int page_count_;
    const double guessed_zoom_;
    const int window_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool abort_ = false;
    std::optional<DocumentPlan> plan_;
    int first_page_ = 2;
    int next_page_ = 2;
    int next_commit_ = 2;
    std::map<int, PageResult> results_;
    std::vector<std::thread> threads_;
};

// One worker per page at most, and never more than the processors the
// program may use: more only adds page images in memory.
int worker_count(int jobs, int pages) {
    const int cores = common::usable_cores();
    if (jobs <= 0 || jobs > cores) jobs = cores;
    return std::max(1, std::min(jobs, pages));
}

}  // namespace

ExtractionOutcome extract_codes_from_pdf(const std::string& pdf_path, const ProgressCallback& progress_cb,
                                         const std::atomic<bool>* stop, int jobs) {
    // On Windows the file is read once, for this document and the workers'.
    const auto bytes = read_pdf_bytes(pdf_path);
    const PdfDocument doc(pdf_path, bytes);
    const int total = doc.page_count();
    ExtractionOutcome out;
    out.page_count = total;
    common::diag(common::Tag::Info, "Ищу DataMatrix в " + std::to_string(total) + " страницах");
    common::diag(common::Tag::Info, "Анализ первой страницы...");

    const auto stop_requested = [stop] { return stop && stop->load(); };
    std::vector<std::string>& all = out.codes;
    const RecognitionMode* mode = &recognition_mode(Mode::Fast);
    std::string& mode_name = out.mode;
    int& expected = out.expected_per_page;
    SymbolSides sides;  // of the symbols of the page that set the expectation
    bool sharp_later = false;  // whether that page's symbols keep their shape drawn sharp at the mode's zoom

    // Appends a finished page and reports it, exactly once per page, in page order.
    const auto commit = [&](int page_no, const std::vector<PageCode>& codes) {
        const auto texts = texts_of(codes);
        all.insert(all.end(), texts.begin(), texts.end());
        out.pages_read = page_no;
        if (progress_cb) progress_cb(page_no, total, mode_name, static_cast<int>(all.size()));
    };

    // A page not read whole: damaged, or too large to be drawn at its zoom.
    const auto note_faults = [&out](int page_no, bool damaged, bool shrunk) {
        if (shrunk) out.shrunk_pages.push_back(page_no);
        if (damaged || shrunk) out.damaged_pages.push_back(page_no);
    };

    // Pages are analysed one by one, each as thoroughly as page 1, until one
    // yields codes: that page fixes the mode and the expectation for all the
    // pages after it, so a cover sheet without codes does not leave the
    // document without an expectation.
    const auto& quality = recognition_mode(Mode::Quality);
    bool& stopped = out.stopped;
    int next_page = 1;
    // The workers start at once. Until the plan is known they draw pages at
    // the zoom a document of such pages most likely gets: one-label pages
    // (a side under 120 mm) the one-label mode's, sheets the others'.
    std::optional<PagePool> pool;
    if (total > 1 && !stop_requested()) {
        double guess = quality.zoom;
        try {
            const auto [width_pt, height_pt] = doc.load_page(0).size();
            if (std::max(width_pt, height_pt) < 120 / 25.4 * 72) guess = recognition_mode(Mode::Fast).zoom;
        } catch (const PdfError&) {
            // the analysis below names the page
        }
        pool.emplace(pdf_path, bytes, worker_count(jobs, total - 1), total, guess);
    }
    while (next_page <= total && expected == 0) {
        const int page_no = next_page++;
        if (stop_requested()) {
            common::diag(common::Tag::Stop, "Остановлено на странице " + std::to_string(page_no));
            stopped = true;
            break;
        }
        std::vector<PageCode> found;
        int holds = 0;  // the codes the page holds, as far as it shows
        try {
            const PdfPage page = doc.load_page(page_no - 1);
            std::vector<PixelBox> places;
            double image_height = 0;
            {
                const Image grey = render_page_grey(page, quality.zoom, stop_requested);
                image_height = grey.height;
                found = decode_page(grey, "стр. " + std::to_string(page_no) + " (анализ)", quality.timeout,
                                    quality.variants, 0, stop_requested, diagnostics_trace(), std::nullopt, &places);
                const double later_zoom = recognition_mode(mode_for_first_page(static_cast<int>(found.size()))).zoom;
                sharp_later = sharp_keeps_shape(grey, found, later_zoom / quality.zoom);
            }
            holds = static_cast<int>(found.size());
            // The page that sets the expectation for all others is read whole
            // first: places of a symbol's size that did not read are symbols
            // it holds, and it is read again before its count is believed.
            const int shown = holds + likely_symbols(places, found, image_height);
            if (shown > holds && !stop_requested()) {
                sharp_later = false;  // a page that did not read whole at once keeps its later pages' edges smooth
                Rechecked again = recheck_whole(page, std::move(found), shown, 0, page_no, {}, diagnostics_trace());
                found = std::move(again.codes);
                holds = again.holds;
                if (again.short_marks) {
                    out.short_pages.emplace_back(page_no, static_cast<int>(found.size()));
                    out.short_page_marks.push_back(std::move(*again.short_marks));
                }
            }
            note_faults(page_no, page.damage() > 0, page.drawn_zoom() < quality.zoom);
            trace_page_faults(page, page.damage(), quality.zoom, page.drawn_zoom(), page_no, diagnostics_trace());
        } catch (const PdfError& e) {
            // The codes read before a recheck failed are kept.
            holds = static_cast<int>(found.size());
            note_faults(page_no, true, false);
            trace_lost_page(page_no, e, diagnostics_trace());
        }
        if (stop_requested()) {
            common::diag(common::Tag::Stop, "Остановлено на странице " + std::to_string(page_no));
            stopped = true;
            break;
        }
        if (!found.empty()) {
            expected = holds;
            sides = symbol_sides(found);
            mode = &recognition_mode(mode_for_first_page(expected));
            mode_name = std::string(mode->name);
            common::diag(common::Tag::Info, "Найдено " + std::to_string(expected) + " кодов → режим: " + mode_name);
            common::diag(common::Tag::Info, "Обработка остальных страниц в режиме " + mode_name + "...");
        }
        commit(page_no, found);
    }

    if (!stopped && next_page <= total) {
        pool->start(DocumentPlan{mode, expected, sides, std::make_shared<EdgesLearnt>(sharp_later), total, stop_requested},
                    next_page);
        for (int page_no = next_page; page_no <= total; ++page_no) {
            if (stop_requested()) {
                common::diag(common::Tag::Stop, "Остановлено на странице " + std::to_string(page_no));
                stopped = true;
                break;
            }
            PageResult res = pool->take(page_no);
            if (res.error) std::rethrow_exception(res.error);
            if (res.stopped) {
                common::diag(common::Tag::Stop, "Остановлено на странице " + std::to_string(page_no));
                stopped = true;
                break;
            }
            emit_trace(res.trace);
            if (res.short_count) out.short_pages.emplace_back(page_no, *res.short_count);
            if (res.marks) out.short_page_marks.push_back(std::move(*res.marks));
            note_faults(page_no, res.damaged, res.shrunk);
            commit(page_no, res.codes);
        }
    }

    if (!out.short_pages.empty()) {
        common::diag(common::Tag::Warn, "Страниц с недобором кодов: " + std::to_string(out.short_pages.size()) +
                                 " (ожидалось по " + std::to_string(expected) + " на страницу)");
    }
    return out;
}

std::vector<std::string> recheck_page(const PdfPage& page, const std::vector<std::string>& found, int expected,
                                      int page_no) {
    std::vector<PageCode> before;
    for (const auto& text : found) before.push_back({text});
    const auto merged = recheck(page, std::move(before), expected, page_no, diagnostics_trace());
    return texts_of(merged);
}

namespace {

// "3, 7, 9" — the first ten pages, then how many more.
std::string page_list(const std::vector<int>& pages) {
    std::string list;
    for (std::size_t i = 0; i < pages.size() && i < 10; ++i) {
        if (i) list += ", ";
        list += std::to_string(pages[i]);
    }
    if (pages.size() > 10) list += " и ещё " + std::to_string(pages.size() - 10);
    return list;
}

}  // namespace

std::string short_pages_notice(const ExtractionOutcome& outcome) {
    if (outcome.short_pages.empty()) return {};
    std::vector<int> pages;
    for (const auto& [page, found] : outcome.short_pages) pages.push_back(page);
    return "⚠️ На " + common::number(static_cast<long long>(pages.size())) + " стр. распознано меньше ожидаемого (" +
           common::count(outcome.expected_per_page, common::nouns::CODE) + " на страницу): " + page_list(pages) +
           ". Проверьте эти страницы — возможно, качество печати ниже обычного.";
}

std::string damaged_pages_notice(const ExtractionOutcome& outcome) {
    std::vector<int> broken;
    for (const int page : outcome.damaged_pages)
        if (std::find(outcome.shrunk_pages.begin(), outcome.shrunk_pages.end(), page) == outcome.shrunk_pages.end())
            broken.push_back(page);
    std::string notice;
    if (!broken.empty())
        notice = "⚠️ PDF повреждён: " + std::to_string(broken.size()) + " стр. прочитаны не полностью: " +
                 page_list(broken) + ".";
    if (!outcome.shrunk_pages.empty())
        notice += std::string(notice.empty() ? "" : " ") + "⚠️ Страницы слишком большие, отрисованы мельче нужного (" +
                  std::to_string(outcome.shrunk_pages.size()) + " стр.): " + page_list(outcome.shrunk_pages) + ".";
    if (notice.empty()) return {};
    return notice + " Коды с этих страниц могут отсутствовать — проверьте исходный файл.";
}

}  // namespace orvalis::recognition

// Recognition over the label generator's randomised variants, many seeds each.
//
//   orvalis-bench-variants [--variants small-sheet,sizes,...|all] [--seeds 1-20|1,4,9] [--pages N]
//                          [--jobs N] [--cli "PROGRAM ARG..."] [--each]
//
// For every variant and seed the document of --pages label pages is written,
// then read by `orvalis-cli extract --quiet` in a fresh process (the tool's
// own number of workers) and its CSV compared with the truth; the floor of
// pure rendering (every page at zoom 2.5 by --jobs threads, timed inside its
// own process) is measured on the same file. Prints a Markdown table, one row
// a variant: codes and recall over all seeds, the worst seed's recall, the
// precision, on how many seeds the reading order was kept, the tool's
// seconds ÷ the floor's, both summed over the seeds, and the seconds the
// symbol reader takes to read every symbol once from a clean, upright image
// (3 pixels a module on its quiet zone, the symbol's damage included, timed
// in this process on one core and divided by --jobs) ÷ the floor's: what no
// locator can save, the part of the tool's time that reading alone costs.
// --each adds a table of every seed. Files go to a temporary folder removed
// at the end.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <iomanip>
#include <iostream>
#include <sstream>

#include <unistd.h>

#include "bench_support.hpp"
#include "common/platform.hpp"
#include "recognition/image_ops.hpp"
#include "recognition/symbol_reader.hpp"
#include "support/label_pdf.hpp"

using namespace orvalis;
using namespace orvalis::bench;
namespace fs = std::filesystem;

namespace {

// "1-20", "7" or "1,4,9".
std::vector<unsigned> parse_seeds(const std::string& s) {
    std::vector<unsigned> out;
    for (const auto& part : split(s)) {
        const auto dash = part.find('-');
        const unsigned lo = static_cast<unsigned>(std::stoul(part.substr(0, dash)));
        const unsigned hi = dash == std::string::npos ? lo : static_cast<unsigned>(std::stoul(part.substr(dash + 1)));
        for (unsigned seed = lo; seed <= hi; ++seed) out.push_back(seed);
    }
    return out;
}

struct SeedRun {
    unsigned seed = 0;
    int pages = 0;
    long codes = 0, hits = 0, found = 0;
    bool in_order = true;
    double cli_s = 0, floor_s = 0, reads_s = 0;
    double recall() const { return codes == 0 ? 1.0 : double(hits) / codes; }
};

// Seconds the symbol reader takes for every symbol of the document, each
// drawn clean and upright as the tool hands its grids to the reader.
double reads_seconds(const fixtures::Document& doc) {
    double seconds = 0;
    for (const auto& page : doc.pages)
        for (const auto& symbol : page.page.symbols) {
            const int n = fixtures::symbol_modules(symbol);
            const recognition::Image clean = recognition::drawn_modules(fixtures::symbol_module_grid(symbol), n, n);
            const auto start = std::chrono::steady_clock::now();
            const auto read = recognition::read_symbol({clean.pixels.data(), clean.width, clean.height, clean.width},
                                                       recognition::ReadMode::Pure);
            seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (!read) throw std::runtime_error("the reader did not read a clean symbol of " + symbol.payload);
        }
    return seconds;
}

SeedRun run_seed(fixtures::Variant variant, unsigned seed, int pages, int jobs, const std::vector<std::string>& cli,
                 const fs::path& dir) {
    const auto doc = fixtures::make_variant_document(variant, pages, seed);
    const std::string pdf = (dir / (std::string(fixtures::variant_name(variant)) + ".pdf")).string();
    fixtures::write_pdf_in_child(pdf, doc.pages);
    const auto truth = fixtures::all_codes(doc);
    SeedRun r;
    r.seed = seed;
    r.pages = static_cast<int>(doc.pages.size());
    r.codes = static_cast<long>(truth.size());
    r.floor_s = floor_in_child(pdf, jobs, extraction_zoom(doc.truth));
    const CliRun run = run_cli(cli, pdf);
    r.cli_s = run.seconds;
    const Accuracy acc = accuracy(truth, run.codes);
    r.hits = std::lround(acc.recall * r.codes);
    r.found = static_cast<long>(run.codes.size());
    r.in_order = acc.in_order;
    r.reads_s = reads_seconds(doc) / jobs;
    fs::remove(pdf);
    return r;
}

std::string percent(double v) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << v * 100 << " %";
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    if (const int status = run_child_mode(argc, argv); status >= 0) return status;
    std::vector<fixtures::Variant> variants = fixtures::all_variants();
    std::vector<unsigned> seeds = parse_seeds("1-20");
    int pages = 2;
    int jobs = common::usable_cores();
    bool each = false;
    std::vector<std::string> cli = cli_command();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--each") {
            each = true;
            continue;
        }
        if (i + 1 >= argc) {
            std::cerr << "option " << a << " needs a value\n";
            return 2;
        }
        const std::string v = argv[++i];
        if (a == "--pages") pages = std::max(1, std::stoi(v));
        else if (a == "--seeds") seeds = parse_seeds(v);
        else if (a == "--jobs") jobs = std::max(1, std::stoi(v));
        else if (a == "--cli") cli = words(v);
        else if (a == "--variants") {
            variants.clear();
            if (v == "all") variants = fixtures::all_variants();
            else
                for (const auto& name : split(v)) variants.push_back(fixtures::variant_from_name(name));
        } else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }
    if (seeds.empty()) {
        std::cerr << "no seeds\n";
        return 2;
    }

    const auto dir = fs::temp_directory_path() / ("orvalis-bench-variants-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::ostringstream detail;
    std::cout << "| variant | seeds | pages | codes | recall | worst seed | precision | order kept | cli ÷ floor "
              << jobs << " cores | reads alone ÷ floor |\n|---|---|---|---|---|---|---|---|---|---|\n";
    detail << "| variant | seed | pages | codes | found | recall | order | cli s | floor s |\n"
           << "|---|---|---|---|---|---|---|---|---|\n";
    try {
        for (const auto variant : variants) {
            long pages_total = 0, codes = 0, hits = 0, found = 0;
            int in_order = 0;
            double cli_s = 0, floor_s = 0, reads_s = 0;
            SeedRun worst;  // the first seed's until one reads worse
            for (unsigned seed : seeds) {
                const SeedRun r = run_seed(variant, seed, pages, jobs, cli, dir);
                pages_total += r.pages;
                codes += r.codes;
                hits += r.hits;
                found += r.found;
                in_order += r.in_order ? 1 : 0;
                cli_s += r.cli_s;
                floor_s += r.floor_s;
                reads_s += r.reads_s;
                if (seed == seeds.front() || r.recall() < worst.recall()) worst = r;
                detail << std::fixed << std::setprecision(2) << "| " << fixtures::variant_name(variant) << " | " << seed
                       << " | " << r.pages << " | " << r.codes << " | " << r.found << " | " << percent(r.recall())
                       << " | " << (r.in_order ? "yes" : "NO") << " | " << r.cli_s << " | " << r.floor_s << " |\n";
            }
            std::cout << std::fixed << std::setprecision(2) << "| " << fixtures::variant_name(variant) << " | "
                      << seeds.size() << " | " << pages_total << " | " << codes << " | "
                      << percent(codes == 0 ? 1.0 : double(hits) / codes) << " | " << percent(worst.recall())
                      << " (seed " << worst.seed << ") | " << percent(found == 0 ? 1.0 : double(hits) / found) << " | "
                      << in_order << " of " << seeds.size() << " | " << cli_s / floor_s << "× | " << reads_s / floor_s
                      << "× |" << std::endl;
        }
    } catch (const std::exception& e) {
        fs::remove_all(dir);
        std::cerr << e.what() << "\n";
        return 1;
    }
    if (each) std::cout << '\n' << detail.str();
    fs::remove_all(dir);
    return 0;
}

// Extraction speed and accuracy over the label generator's layouts.
//
//   orvalis-bench-extract [--pages N] [--layouts a4x24,dense,...|hard|all] [--jobs N] [--repeat N]
//                         [--memory 30,400]
//
// Every figure comes from a fresh process, so that no run profits from what
// MuPDF cached in an earlier one. For each layout two floors of pure
// rendering, timed inside their process (start-up not counted):
//   - "floor 1 thread": every page rasterised at the zoom the extraction uses
//     (2.5 for page 1, the mode's zoom after it), one thread;
//   - "floor N cores": every page rasterised at zoom 2.5, RGB, by --jobs
//     threads each with its own document (and so its own MuPDF context clone);
// then the whole `orvalis-cli extract --quiet` process (start-up, every page,
// the CSV) with --jobs 1 and with all workers, timed from outside, with its
// peak memory. Recall, precision and order are measured on the CSVs of both
// runs against the generator's truth (the worse is shown). Times are the best
// of --repeat runs. Prints a Markdown table. label58x40 and label58x40-cover
// documents get ten times --pages pages.
//
// --memory runs the command-line tool on a4x24 and scan documents of the
// given page counts and prints its peak memory for each.
#include <algorithm>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <streambuf>

#include <unistd.h>

#include "bench_support.hpp"
#include "common/platform.hpp"
#include "support/label_pdf.hpp"

using namespace orvalis;
using namespace orvalis::bench;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (const int status = run_child_mode(argc, argv); status >= 0) return status;
    int pages = 60;
    int repeat = 3;
    int all_jobs = common::usable_cores();
    std::vector<fixtures::Layout> layouts = fixtures::all_layouts();
    std::vector<int> memory_pages;
    // Another build's orvalis-cli, with the program that runs it: for the
    // Windows build, --cli scripts/windows/wine-cli
    // (its peak memory is then Wine's own).
    std::vector<std::string> cli = cli_command();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--pages") pages = std::stoi(v);
        else if (a == "--repeat") repeat = std::max(1, std::stoi(v));
        else if (a == "--jobs") all_jobs = std::stoi(v);
        else if (a == "--layouts") {
            layouts.clear();
            if (v == "hard") layouts = fixtures::hard_layouts();
            else if (v == "all") layouts = fixtures::all_layouts();
            else
                for (const auto& name : split(v)) layouts.push_back(fixtures::layout_from_name(name));
        } else if (a == "--cli") {
            cli = words(v);
        } else if (a == "--memory") {
            layouts.clear();
            for (const auto& n : split(v)) memory_pages.push_back(std::stoi(n));
        } else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }

    const auto dir = fs::temp_directory_path() / ("orvalis-bench-" + std::to_string(getpid()));
    fs::create_directories(dir);
    std::streambuf* console = std::cout.rdbuf(nullptr);
    std::ostream out(console);
    out << std::fixed;

    if (!memory_pages.empty()) {
        out << "| layout | pages | orvalis-cli extract s | peak memory MB |\n|---|---|---|---|\n";
        for (const auto layout : {fixtures::Layout::A4x24, fixtures::Layout::Scan})
            for (int n : memory_pages) {
                const std::string pdf = (dir / ("memory" + std::to_string(n) + ".pdf")).string();
                fixtures::write_pdf_in_child(pdf, fixtures::make_document(layout, n, 1).pages);
                const CliRun run = run_cli(cli, pdf);
                out << std::setprecision(2) << "| " << fixtures::layout_name(layout) << " | " << n << " | "
                    << run.seconds << " | " << std::setprecision(0) << run.peak_mb << " |" << std::endl;
                fs::remove(pdf);
            }
    }

    if (!layouts.empty())
        out << "| layout | pages | codes | floor 1 thread s | floor " << all_jobs << " cores s | orvalis-cli --jobs 1 s | "
            << "orvalis-cli s | cli ms/page | cli ÷ floor " << all_jobs << " cores | --jobs 1 ÷ floor 1 thread | "
            << "peak MB | recall | precision | order |\n"
            << "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto layout : layouts) {
        // One-label pages render in a fraction of a millisecond: ten times as
        // many, as real one-label documents have, so that the start-up of the
        // program weighs as it does there.
        const bool tiny = layout == fixtures::Layout::Label58x40 || layout == fixtures::Layout::Label58x40Cover;
        const auto doc = fixtures::make_document(layout, tiny ? 10 * pages : pages, 1);
        const std::string pdf = (dir / (std::string(fixtures::layout_name(layout)) + ".pdf")).string();
        fixtures::write_pdf_in_child(pdf, doc.pages);
        const auto truth = fixtures::all_codes(doc);
        const int n_pages = static_cast<int>(doc.pages.size());
        const double zoom = extraction_zoom(doc.truth);

        floor_in_child(pdf, 1, zoom);  // warm-up: the file in the page cache
        double floor1 = 1e9, floor_all = 1e9, one_s = 1e9, cli_s = 1e9, peak = 0;
        Accuracy acc;
        for (int r = 0; r < repeat; ++r) {
            floor1 = std::min(floor1, floor_in_child(pdf, 1, zoom));
            floor_all = std::min(floor_all, floor_in_child(pdf, all_jobs, zoom));
            const CliRun one = run_cli(cli, pdf, 1);
            one_s = std::min(one_s, one.seconds);
            const CliRun all = run_cli(cli, pdf);
            cli_s = std::min(cli_s, all.seconds);
            peak = std::max({peak, one.peak_mb, all.peak_mb});
            acc = acc.worst(accuracy(truth, one.codes)).worst(accuracy(truth, all.codes));
        }
        out << std::setprecision(2) << "| " << fixtures::layout_name(layout) << " | " << n_pages << " | "
            << truth.size() << " | " << floor1 << " | " << floor_all << " | " << one_s << " | " << cli_s << " | "
            << cli_s / n_pages * 1000 << " | " << cli_s / floor_all << "× | " << one_s / floor1 << "× | "
            << std::setprecision(0) << peak << std::setprecision(2) << " | " << acc.recall * 100 << " % | "
            << acc.precision * 100 << " % | " << (acc.in_order ? "yes" : "NO") << " |" << std::endl;
        fs::remove(pdf);
    }
    std::cout.rdbuf(console);
    fs::remove_all(dir);
    return 0;
}

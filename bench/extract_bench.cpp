// Extraction speed and accuracy over the label generator's layouts.
//
//   orvalis-bench-extract [--pages N] [--layouts a4x24,dense,...] [--jobs N] [--repeat N]
//
// For each layout: the render-only time (every page rasterised at the zoom the
// extraction uses, one thread) as the floor, the whole extraction with one
// worker and with all workers, and recall, precision and order against the
// generator's truth. Times are the best of --repeat runs after one untimed
// warm-up render, so caches are equally warm for all three. Prints a Markdown table.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <streambuf>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "recognition/engine.hpp"
#include "recognition/extraction.hpp"
#include "recognition/modes.hpp"
#include "support/label_pdf.hpp"

using namespace orvalis;
using Clock = std::chrono::steady_clock;

namespace {


double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

double render_only(const std::string& pdf, double rest_zoom) {
    const auto t0 = Clock::now();
    const recognition::PdfDocument doc(pdf);
    for (int i = 0; i < doc.page_count(); ++i) {
        const auto img = recognition::render_page(doc.load_page(i), i == 0 ? 2.5 : rest_zoom);
        if (img.pixels.empty()) std::abort();
    }
    return seconds_since(t0);
}

struct Accuracy {
    double recall, precision;
    bool in_order;
};

Accuracy accuracy(const std::vector<std::string>& truth, const std::vector<std::string>& found) {
    std::map<std::string, long> want;
    for (const auto& c : truth) ++want[c];
    long hit = 0;
    for (const auto& c : found)
        if (auto it = want.find(c); it != want.end() && it->second > 0) --it->second, ++hit;
    return {truth.empty() ? 1.0 : static_cast<double>(hit) / truth.size(),
            found.empty() ? 1.0 : static_cast<double>(hit) / found.size(), found == truth};
}


std::vector<std::string> split(const std::string& s) {
    std::vector<std::string> out;
    std::stringstream in(s);
    for (std::string part; std::getline(in, part, ',');) out.push_back(part);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    int pages = 60;
    int repeat = 3;
    int all_jobs = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    std::vector<fixtures::Layout> layouts = fixtures::all_layouts();
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--pages") pages = std::stoi(v);
        else if (a == "--repeat") repeat = std::max(1, std::stoi(v));
        else if (a == "--jobs") all_jobs = std::stoi(v);
        else if (a == "--layouts") {
            layouts.clear();
            for (const auto& name : split(v)) layouts.push_back(fixtures::layout_from_name(name));
        } else {
            std::cerr << "unknown option " << a << "\n";
            return 2;
        }
    }

    const auto dir = std::filesystem::temp_directory_path() / ("orvalis-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::streambuf* console = std::cout.rdbuf(nullptr);
    recognition::select_engine();
    std::ostream out(console);

    out << "| layout | pages | codes | render-only s | 1 worker pages/s | " << all_jobs
        << " workers pages/s | speed-up | codes/s (all) | extraction ÷ render (1 worker) | recall | precision | order |\n"
        << "|---|---|---|---|---|---|---|---|---|---|---|---|\n";
    for (const auto layout : layouts) {
        const auto doc = fixtures::make_document(layout, pages, 1);
        const std::string pdf = (dir / (std::string(fixtures::layout_name(layout)) + ".pdf")).string();
        fixtures::write_pdf_in_child(pdf, doc.pages);
        const auto truth = fixtures::all_codes(doc);
        const int n_pages = static_cast<int>(doc.pages.size());
        const double zoom = recognition::mode_for_first_page(static_cast<int>(doc.truth[0].size())).zoom;

        render_only(pdf, zoom);  // warm-up
        double render_s = 1e9, one_s = 1e9, all_s = 1e9;
        std::vector<std::string> one, all;
        for (int r = 0; r < repeat; ++r) {
            render_s = std::min(render_s, render_only(pdf, zoom));
            auto t0 = Clock::now();
            one = recognition::extract_codes_from_pdf(pdf, {}, nullptr, 1);
            one_s = std::min(one_s, seconds_since(t0));
            t0 = Clock::now();
            all = recognition::extract_codes_from_pdf(pdf, {}, nullptr, all_jobs);
            all_s = std::min(all_s, seconds_since(t0));
        }
        const Accuracy a1 = accuracy(truth, one), an = accuracy(truth, all);
        out << std::fixed << std::setprecision(2) << "| " << fixtures::layout_name(layout) << " | " << n_pages
            << " | " << truth.size() << " | " << render_s << " | " << n_pages / one_s << " | " << n_pages / all_s
            << " | " << one_s / all_s << "× | " << std::setprecision(0) << truth.size() / all_s
            << std::setprecision(2) << " | " << one_s / render_s << "× | " << std::min(a1.recall, an.recall) * 100
            << " % | " << std::min(a1.precision, an.precision) * 100 << " % | "
            << (a1.in_order && an.in_order ? "yes" : "NO") << " |" << std::endl;
    }
    std::cout.rdbuf(console);
    std::filesystem::remove_all(dir);
    return 0;
}

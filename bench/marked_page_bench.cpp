// How long a short page takes to become its marked picture.
//
//   orvalis-bench-marked [--repeat N]
//
// A three-sheet A4 document of 24 labels whose second sheet is short (one
// label defaced, one missing) is extracted once to get the page's marks; then
// the picture is drawn (render_marked_page: the page at zoom 2 with its
// frames) and drawn and saved as PNG (save_marked_pages) --repeat times each.
// Prints the best and the median of each, in milliseconds.
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "pictures/marked_page.hpp"
#include "recognition/extraction.hpp"
#include "support/marked_picture.hpp"

namespace {
namespace fs = std::filesystem;
using namespace orvalis;
using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point t0) {
    return std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
}

void report(const char* what, std::vector<double> times) {
    std::sort(times.begin(), times.end());
    std::cout << "| " << what << " | " << times.front() << " | " << times[times.size() / 2] << " |\n";
}

}  // namespace

int main(int argc, char** argv) {
    int repeat = 10;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::string(argv[i]) == "--repeat") repeat = std::max(1, std::atoi(argv[i + 1]));
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    int qt_argc = 1;
    QGuiApplication app(qt_argc, argv);

    const fs::path dir = fs::temp_directory_path() / ("orvalis-bench-marked-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const auto sheet = test::make_short_sheet();
    const std::string pdf = (dir / "labels.pdf").string();
    fixtures::write_pdf_in_child(pdf, sheet.doc.pages);

    common::NullSink quiet;
    common::set_program_diagnostics(&quiet);
    const auto t0 = Clock::now();
    const auto outcome = recognition::extract_codes_from_pdf(pdf, {}, nullptr, 1);
    const double extract_ms = ms_since(t0);
    common::set_program_diagnostics(nullptr);
    const auto& marks = outcome.short_page_marks;
    if (marks.size() != 1) {
        std::cerr << "expected one short page, got " << marks.size() << "\n";
        fs::remove_all(dir);
        return 1;
    }

    std::vector<double> render, save;
    for (int i = 0; i < repeat; ++i) {
        auto t = Clock::now();
        const QImage image = recognition::render_marked_page(pdf, marks[0]);
        render.push_back(ms_since(t));
        t = Clock::now();
        recognition::save_marked_pages(pdf, marks, dir / "pictures");
        save.push_back(ms_since(t));
    }
    fs::remove_all(dir);

    std::cout << "Short A4 24-up page (22 read, 1 unread), picture at zoom " << recognition::MARKED_PAGE_ZOOM
              << "; extraction of the 3-page document, one worker: " << extract_ms << " ms\n\n";
    std::cout << "| step | best ms | median ms |\n|---|---|---|\n";
    report("render_marked_page", render);
    report("save_marked_pages (render + PNG + write)", save);
    return 0;
}

// What checking every code's structure costs a run: a PDF of one-label pages
// read by the same run the window and orvalis-cli make (every page, the
// check, the CSV), and, side by side in the same process, the check alone
// over the codes that run found.
//
//   orvalis-bench-check [--pages 600] [--repeat 5]
//
// Prints the best run, the best check, and the check's share: how much the
// run would be quicker without it.
#include <chrono>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <limits>
#include <string>
#include <unistd.h>

#include "analysis/analytics.hpp"
#include "common/diagnostics.hpp"
#include "context/app_context.hpp"
#include "runs/runs.hpp"
#include "support/label_pdf.hpp"

using namespace orvalis;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

class Quiet final : public runs::RunObserver {};

}  // namespace

int main(int argc, char** argv) {
    int pages = 600, repeat = 5;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--pages") pages = std::stoi(v);
        else if (a == "--repeat") repeat = std::max(1, std::stoi(v));
    }
    const fs::path dir = fs::temp_directory_path() / ("orvalis-bench-check-" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path pdf = dir / "labels.pdf";
    const auto doc = fixtures::make_document(fixtures::Layout::Label58x40, pages, 7);
    fixtures::write_pdf(pdf.string(), doc.pages);

    common::NullSink quiet;
    common::set_program_diagnostics(&quiet);
    context::install_app_context(context::make_app_context(std::nullopt));

    double best_run = std::numeric_limits<double>::max(), best_check = best_run;
    long codes = 0, bad = 0;
    for (int r = 0; r < repeat; ++r) {
        Quiet observer;
        const auto t0 = Clock::now();
        const auto summary = runs::PdfRun(pdf.string()).run(observer, runs::StopToken(), quiet);
        best_run = std::min(best_run, seconds_since(t0));
        for (const auto& f : summary.files)
            if (!f.csv_path.empty()) fs::remove(f.csv_path);

        // The same codes, counted as the run counts them, then checked.
        analysis::CodeAnalyzer analyzer;
        analyzer.add_batch(fixtures::all_codes(doc));
        const auto t1 = Clock::now();
        analyzer.check_new_codes();
        best_check = std::min(best_check, seconds_since(t1));
        codes = static_cast<long>(analyzer.all_codes.size());
        bad = static_cast<long>(analyzer.errors.size());
    }
    common::set_program_diagnostics(nullptr);
    fs::remove_all(dir);

    std::cout << std::fixed << std::setprecision(3) << "pages " << pages << ", distinct codes " << codes
              << ", not marking codes " << bad << "\n"
              << "run (every page, the check, the CSV), best of " << repeat << ": " << best_run << " s\n"
              << std::setprecision(5) << "check alone, best of " << repeat << ": " << best_check << " s\n"
              << std::setprecision(2) << "the check adds " << 100.0 * best_check / (best_run - best_check)
              << " % to the run\n";
    return 0;
}

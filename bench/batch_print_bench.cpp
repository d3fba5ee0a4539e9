// A batch of labels through a cupsd of the bench's own with a file queue
// (print_batch, one job per label): labels per second, and the process's
// resident memory after every quarter of the batch, which should stay flat
// however long the batch is (nothing of a printed label is kept). One label
// is printed before the batch, so that loading the fonts and the spooler's
// library is not counted as the batch's growth.
//
//   orvalis-bench-batch-print [--labels N]
#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "devices/batch_print.hpp"
#include "devices/cups_server.hpp"
#include "devices/printing.hpp"

using namespace orvalis;
using Clock = std::chrono::steady_clock;

namespace {

// VmRSS of /proc/self/status, in kB (-1 when it cannot be read).
long resident_kb(const char* field = "VmRSS:") {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(field, 0) == 0) return std::stol(line.substr(std::strlen(field)));
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    std::size_t labels = 1000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--labels")) labels = std::max(4L, std::atol(argv[i + 1]));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    test::CupsServer cups;
    cups.add_queue("Label_58");
    std::vector<std::string> codes;
    for (std::size_t i = 0; i < labels; ++i)
        codes.push_back("0104607000" + std::to_string(100000 + i) + "215\x1d" "93Zx9/");

    const auto [warm_ok, warm_message] = devices::print_code(codes[0], "Label_58");
    if (!warm_ok) {
        std::cerr << "the first label did not print: " << warm_message << "\n";
        return 1;
    }

    struct Mark {
        std::size_t done;
        double seconds;
        long rss_kb;
    };
    std::vector<Mark> marks{{0, 0, resident_kb()}};
    const auto t0 = Clock::now();
    const devices::BatchPrintSummary summary = devices::print_batch(
        codes, {"Label_58", "", 1}, nullptr, [&](const devices::BatchLabelResult&, std::size_t done, std::size_t total) {
            if (done % (total / 4) == 0 || done == total)
                marks.push_back({done, std::chrono::duration<double>(Clock::now() - t0).count(), resident_kb()});
        });
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();

    for (const auto& f : summary.failures) std::cerr << "label " << f.index << ": " << f.message << "\n";
    std::printf("%zu labels in %.1f s: %.1f labels/s (%zu printed, %zu failed)\n", summary.labels_total, seconds,
                summary.labels_total / seconds, summary.printed, summary.failed);
    std::printf("%8s %10s %10s %12s\n", "labels", "seconds", "labels/s", "VmRSS kB");
    for (std::size_t i = 0; i < marks.size(); ++i) {
        const double rate = i == 0 ? 0.0 : (marks[i].done - marks[i - 1].done) / (marks[i].seconds - marks[i - 1].seconds);
        std::printf("%8zu %10.1f %10.1f %12ld\n", marks[i].done, marks[i].seconds, rate, marks[i].rss_kb);
    }
    std::printf("VmHWM %ld kB\n", resident_kb("VmHWM:"));
    return summary.failed == 0 ? 0 : 1;
}

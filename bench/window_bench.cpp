// The window against the command-line tool on one big label PDF: total time
// of each, and how long the window's event loop was ever kept waiting.
//
//   orvalis-bench-window [--pages N] [--layout a4x24]
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <unistd.h>

#include "bench_support.hpp"
#include "state/state.hpp"
#include "support/label_pdf.hpp"
#include "ui/desktop.hpp"
#include "ui/main_window.hpp"

using namespace orvalis;

namespace {


// Only the first half of the pair that spawn_and_wait returns is kept, and main treats it as the
// tool's wall time in seconds.
double run_cli(const std::string& cli, const std::string& pdf) {
    return bench::spawn_and_wait({cli, "extract", "--quiet", pdf}).first;
}

}  // namespace

int main(int argc, char** argv) {
    // Must come before QApplication is constructed, because Qt picks its platform plugin there;
    // offscreen lets the bench run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int pages = 500;
    std::string layout = "a4x24";
    // Arguments are taken in pairs, so an unknown option is skipped together with its value and a
    // last option without a value is ignored.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--pages") pages = std::stoi(argv[i + 1]);
        if (std::string(argv[i]) == "--layout") layout = argv[i + 1];
    }
    QApplication app(argc, argv);
    // Installed before the window is built, so that whatever state it reads or writes from the
    // start goes to the memory backend.
    state::use_backend(state::make_memory_backend());
    const auto dir = std::filesystem::temp_directory_path() / ("orvalis-bench-window-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    const std::string pdf = (dir / "labels.pdf").string();
    fixtures::write_pdf_in_child(pdf, fixtures::make_document(fixtures::layout_from_name(layout), pages, 1).pages);
    const std::string cli = (std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / ".." /
                             "orvalis-cli").string();

    const double cli_s = run_cli(cli, pdf);

    // With no buffer the stream goes bad and drops whatever is printed to it while the window
    // works; putting the buffer back later also clears that state, without which the table would
    // not appear.
    std::streambuf* console = std::cout.rdbuf(nullptr);
    const auto desktop = ui::make_native_desktop();
    ui::MainWindow window(*desktop, nullptr);
    window.show();
    qint64 longest_gap = 0, last = 0;
    QElapsedTimer clock;
    clock.start();
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        // The first tick only sets the starting point. The gap includes the timer's own 20 ms, so
        // an idle loop reads about 20, not 0: ticks at 20, 40 and 190 ms give 150.
        if (last) longest_gap = std::max(longest_gap, now - last);
        last = now;
    });
    ticker.start(20);
    QElapsedTimer t;
    t.start();
    window.process_pdf(QString::fromStdString(pdf));
    // A real event loop, as the program runs one: it sleeps between events.
    QEventLoop loop;
    QTimer poll;
    // The end of the run is noticed by polling, so the window's time can come out up to about 50
    // ms too long, which matters only for small documents.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (!window.running()) loop.quit();
    });
    poll.start(50);
    loop.exec();
    const double window_s = t.elapsed() / 1000.0;
    std::cout.rdbuf(console);

    std::cout << "| layout | pages | orvalis-cli extract s | window s | window ÷ cli | longest event-loop wait ms |\n"
              << "|---|---|---|---|---|---|\n"
              << "| " << layout << " | " << pages << " | " << cli_s << " | " << window_s << " | "
              << window_s / cli_s << "× | " << longest_gap << " |" << std::endl;
    std::filesystem::remove_all(dir);
    return 0;
}

// How fast a scanned code becomes a printed label in the window's
// duplicate-print mode: a real serial line (a socat pseudo-terminal pair),
// the window connected to it as "Подключить" does, and a cupsd of the bench's
// own with a file queue. For each code, the time from the end of the write of
// its terminator to
//   - the "[PRINT …] ✅" line in the window's log (the spooler has accepted the job),
//   - the job being listed by the spooler (polled every millisecond).
//
//   orvalis-bench-scan-print [--samples N]
#include <QApplication>

#include <cups/cups.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "devices/cups_server.hpp"
#include "devices/pty_pair.hpp"
#include "settings/print_config.hpp"
#include "state/state.hpp"
#include "support/test_support.hpp"
#include "ui/desktop.hpp"
#include "ui/diagnostics_log.hpp"
#include "ui/main_window.hpp"
#include "ui/no_desktop.hpp"
#include "ui/scan_station.hpp"

using namespace orvalis;
using Clock = std::chrono::steady_clock;

namespace {

using ui::NoDesktop;

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::cout << what << " (" << ms.size() << " codes): min " << ms.front() << " ms, median " << at(0.5)
              << " ms, p95 " << at(0.95) << " ms, max " << ms.back() << " ms\n";
}

int job_count() {
    cups_job_t* jobs = nullptr;
    const int n = cupsGetJobs2(CUPS_HTTP_DEFAULT, &jobs, nullptr, 0, CUPS_WHICHJOBS_ALL);
    cupsFreeJobs(n, jobs);
    return n;
}

bool wait_for(const std::function<bool()>& done, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 50;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    state::use_backend(state::make_memory_backend());

    test::TempDir dir;
    test::CupsServer cups;
    cups.add_queue("Label_58");
    settings::save_print_config(settings::PrintConfig{true, "Label_58", ""});
    test::PtyPair line(dir.path());

    NoDesktop desktop;
    ui::MainWindow window(desktop, nullptr);
    std::mutex mutex;
    Clock::time_point printed_at{};
    int printed = 0;
    // Directly on the scanner's thread, the moment the line is written.
    QObject::connect(
        &window.log(), &ui::DiagnosticsLog::lineWritten, &app,
        [&](const QString& l) {
            if (!l.startsWith("[PRINT ")) return;
            std::lock_guard lock(mutex);
            printed_at = Clock::now();
            ++printed;
            if (!l.contains("✅")) std::cerr << l.toStdString() << "\n";
        },
        Qt::DirectConnection);
    window.scan_station().connect_scanner(line.port(), 115200);
    if (!wait_for([&] { const auto l = window.scan_station().listener(); return l && l->is_connected(); }, 10000)) {
        std::cerr << "the window did not connect to " << line.port() << "\n";
        return 1;
    }

    std::vector<double> to_log, to_spooler;
    int jobs = job_count();
    for (int i = 0; i < samples; ++i) {
        const std::string code = "0104607000" + std::to_string(100000 + i) + "215\x1d" "93Zx9/";
        int before;
        {
            std::lock_guard lock(mutex);
            before = printed;
        }
        line.write(code);
        line.write("\r");
        const auto t0 = Clock::now();
        // The spooler is asked from this thread while the scanner's thread prints.
        Clock::time_point listed{};
        const auto deadline = t0 + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            if (job_count() > jobs) {
                listed = Clock::now();
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (listed == Clock::time_point{}) {
            std::cerr << "code " << i << " never reached the spooler\n";
            return 1;
        }
        ++jobs;
        if (!wait_for([&] { std::lock_guard lock(mutex); return printed > before; }, 10000)) {
            std::cerr << "code " << i << " never reached the log\n";
            return 1;
        }
        {
            std::lock_guard lock(mutex);
            to_log.push_back(std::chrono::duration<double, std::milli>(printed_at - t0).count());
        }
        to_spooler.push_back(std::chrono::duration<double, std::milli>(listed - t0).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    report("terminator → job listed by the spooler", to_spooler);
    report("terminator → [PRINT] line in the log", to_log);
    return 0;
}

// How soon a scan shows at the packing table: the window (offscreen) with a
// batch of 1,000 codes, and for each scan the time from its last key (a
// keyboard-mode scanner's Enter, sent into the window as Qt key events) or
// from the end of the write of its terminator (a serial scanner on a socat
// pseudo-terminal pair) to the moment the scan panel's indicator shows it.
//
//   orvalis-bench-scan-check [--samples N]
#include <QApplication>
#include <QLabel>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "devices/pty_pair.hpp"
#include "state/state.hpp"
#include "support/test_support.hpp"
#include "ui/main_window.hpp"
#include "ui/no_desktop.hpp"
#include "ui/scan_panel.hpp"
#include "ui/scan_station.hpp"

using namespace orvalis;
using Clock = std::chrono::steady_clock;

namespace {

void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::cout << what << " (" << ms.size() << " scans): median " << at(0.5) << " ms, p99 " << at(0.99) << " ms, max "
              << ms.back() << " ms\n";
}

bool wait_for(const std::function<bool()>& done, int ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
    while (!done() && Clock::now() < deadline) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
    return done();
}

std::string code_of(int i) {
    return "0104601234567893" "21" + std::to_string(1000000 + i) + "ABCDEF" "\x1d" "93dGVz";
}

}  // namespace

int main(int argc, char** argv) {
    int samples = 1000;
    for (int i = 1; i + 1 < argc; i += 2)
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    state::use_backend(state::make_memory_backend());

    ui::NoDesktop desktop;
    ui::MainWindow window(desktop, nullptr);
    window.show();
    window.activateWindow();
    QTest::qWaitForWindowActive(&window);
    std::vector<std::string> batch;
    for (int i = 0; i < 2 * samples; ++i) batch.push_back(code_of(i));
    window.scan_panel().set_batch(batch, "batch.csv");
    auto* indicator = window.findChild<QLabel*>("scan_indicator");
    // Connected after the panel: when this runs, the indicator shows the scan.
    Clock::time_point shown{};
    int scans = 0;
    QObject::connect(&window.scan_station(), &ui::ScanStation::scanChecked, &app, [&] {
        shown = Clock::now();
        ++scans;
    });

    // Keyboard-mode: the keys into the window, 2 ms apart, then Enter.
    std::vector<double> keyboard;
    for (int i = 0; i < samples; ++i) {
        std::string typed = code_of(i);
        typed.erase(typed.find('\x1d'), 1);  // the scanner drops the separator
        // Where Qt would deliver the keys: the focus widget, else the window.
        QWidget* target = window.focusWidget() ? window.focusWidget() : &window;
        QTest::keyClicks(target, QString::fromStdString(typed), Qt::NoModifier, 2);
        const int before = scans;
        const auto t0 = Clock::now();
        QTest::keyClick(target, Qt::Key_Return);
        if (!wait_for([&] { return scans > before; }, 5000)) {
            std::cerr << "keyboard scan " << i << " never reached the indicator\n";
            return 1;
        }
        keyboard.push_back(std::chrono::duration<double, std::milli>(shown - t0).count());
    }
    if (!indicator->text().startsWith("✓ в партии")) {
        std::cerr << "unexpected indicator: " << indicator->text().toStdString() << "\n";
        return 1;
    }

    // Serial: the code and its terminator written to the line.
    test::TempDir dir;
    test::PtyPair line(dir.path());
    window.scan_station().connect_scanner(line.port(), 115200);
    if (!wait_for([&] { const auto l = window.scan_station().listener(); return l && l->is_connected(); }, 10000)) {
        std::cerr << "the window did not connect to " << line.port() << "\n";
        return 1;
    }
    std::vector<double> serial;
    for (int i = samples; i < 2 * samples; ++i) {
        const int before = scans;
        line.write(code_of(i) + "\r");
        const auto t0 = Clock::now();
        if (!wait_for([&] { return scans > before; }, 5000)) {
            std::cerr << "serial scan " << i << " never reached the indicator\n";
            return 1;
        }
        serial.push_back(std::chrono::duration<double, std::milli>(shown - t0).count());
    }
    report("keyboard scanner: Enter → indicator", keyboard);
    report("serial scanner: terminator written → indicator", serial);
    return 0;
}

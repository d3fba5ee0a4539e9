// How fast a scanned code reaches the program over a real serial line (a
// socat pseudo-terminal pair): the time from the end of the write of one
// code and its terminator to ScannerListener's on_scan, and to its line on
// the standard output of `orvalis-cli scan`; and a burst of codes written at
// once, which must arrive complete and in order.
//
//   orvalis-bench-scanner [--samples N] [--burst N]
#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/child_process.hpp"
#include "devices/pty_pair.hpp"
#include "devices/scanner.hpp"

using namespace orvalis;
using Clock = std::chrono::steady_clock;

namespace {

// Passed between the listener's callbacks, which fill it, and main, which waits on it. The mutex
// guards all the fields; codes and times grow together, so one index fits both.
struct Arrivals {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> codes;
    std::vector<Clock::time_point> times;
    bool connected = false;
};

// Works on its own sorted copy and needs at least one time. A quantile is the element at q times
// the count, capped at the last: the median of 200 times is element 100, counted from 0.
void report(const char* what, std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    const auto at = [&](double q) { return ms[std::min(ms.size() - 1, static_cast<std::size_t>(q * ms.size()))]; };
    std::cout << what << " (" << ms.size() << " codes): min " << ms.front() << " ms, median " << at(0.5)
              << " ms, p95 " << at(0.95) << " ms, max " << ms.back() << " ms\n";
}

// Gives a different code for each i, with a six-digit number as long as i stays below 900000:
// code_of(3) contains 100003. The literal is split after \x1d because the digits 9 and 3 would
// otherwise be read as part of the hex escape.
std::string code_of(int i) { return "0104607000" + std::to_string(100000 + i) + "215\x1d" "93Zx9/"; }

}  // namespace

int main(int argc, char** argv) {
    int samples = 200, burst = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--samples")) samples = std::atoi(argv[i + 1]);
        if (!std::strcmp(argv[i], "--burst")) burst = std::atoi(argv[i + 1]);
    }
    QCoreApplication app(argc, argv);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("orvalis-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    int failures = 0;
    {
        test::PtyPair line(dir);
        // Declared before the listener so that it is destroyed after it: the callbacks hold a
        // reference to it.
        Arrivals a;
        devices::scanner::ScannerListener listener(
            line.port(), 115200,
            [&a](const std::string& code) {
                // Read before the lock is taken, so waiting for the mutex does not count as
                // latency.
                const auto now = Clock::now();
                std::lock_guard lock(a.mutex);
                a.codes.push_back(code);
                a.times.push_back(now);
                a.changed.notify_all();
            },
            [&a](devices::scanner::ScannerStatus status) {
                std::lock_guard lock(a.mutex);
                // Any other status sets this back to false.
                a.connected = status == devices::scanner::ScannerStatus::Connected;
                a.changed.notify_all();
            });
        listener.start();
        {
            std::unique_lock lock(a.mutex);
            // The condition is checked before sleeping too, so a connection made before this line
            // is not missed.
            if (!a.changed.wait_for(lock, std::chrono::seconds(10), [&] { return a.connected; })) {
                std::cerr << "the listener did not connect\n";
                return 1;
            }
        }

        // One code at a time: the latency from the write to on_scan.
        std::vector<double> latency;
        for (int i = 0; i < samples; ++i) {
            const std::string code = code_of(i);
            line.write(code + "\r");
            // Taken once the write has returned, so the time spent writing is left out.
            const auto written = Clock::now();
            std::unique_lock lock(a.mutex);
            // Only one code is under way at a time, so the count must reach exactly i + 1 before
            // the next is sent.
            if (!a.changed.wait_for(lock, std::chrono::seconds(5), [&] { return a.codes.size() == std::size_t(i + 1); })) {
                std::cerr << "code " << i << " did not arrive\n";
                return 1;
            }
            failures += a.codes.back() != code;
            latency.push_back(std::chrono::duration<double, std::milli>(a.times.back() - written).count());
            // Released before the pause, or the listener's callbacks would be blocked through it.
            lock.unlock();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        report("write → on_scan", latency);

        // A burst written at once.
        std::string bytes;
        std::vector<std::string> expected;
        for (int i = 0; i < burst; ++i) {
            // Numbering goes on after the single codes, so no burst code equals an earlier one:
            // with 200 samples the burst starts at code_of(200).
            expected.push_back(code_of(samples + i));
            // Alternates between the two line endings, so both are tried within one stream; the
            // single codes above ended in a bare carriage return.
            bytes += expected.back() + (i % 2 ? "\r\n" : "\n");
        }
        // Unlike the single codes, the burst is timed from before the write, so handing over the
        // bytes is included.
        const auto start = Clock::now();
        line.write(bytes);
        // Declared after the listener, so at the end of the block the mutex is released before the
        // listener is destroyed.
        std::unique_lock lock(a.mutex);
        const bool all = a.changed.wait_for(lock, std::chrono::seconds(30),
                                            [&] { return a.codes.size() == std::size_t(samples + burst); });
        const double took = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        // Tests all first, because std::equal reads burst elements from a.codes and there may be
        // fewer. The comparison starts after the single codes.
        const bool in_order = all && std::equal(expected.begin(), expected.end(), a.codes.begin() + samples);
        std::cout << "burst of " << burst << " codes (" << bytes.size() << " bytes): " << (all ? "all arrived" : "MISSING")
                  << ", " << (in_order ? "in order" : "OUT OF ORDER") << ", " << took << " ms from the write\n";
        // A lost or disordered burst adds one failure, however many codes it affects.
        failures += !in_order;
    }
    {
        // The same through the command-line tool: the write to the code's line on its standard output.
        test::PtyPair line(dir);
        test::ChildProcess scan({ORVALIS_CLI_PATH, "scan", line.port(), "--baud", "115200"});
        // Nothing is written until the tool reports its connection, so its start-up does not enter
        // the first latency.
        if (!scan.wait_err(": connected", std::chrono::seconds(10))) {
            std::cerr << "orvalis-cli scan did not connect:\n" << scan.err();
            return 1;
        }
        std::vector<double> latency;
        const int n = std::min(samples, 100);
        for (int i = 0; i < n; ++i) {
            line.write(code_of(i) + "\r\n");
            const auto written = Clock::now();
            if (!scan.wait_out_lines(std::size_t(i + 1), std::chrono::seconds(5))) {
                std::cerr << "orvalis-cli scan: code " << i << " did not arrive\n";
                return 1;
            }
            // The clock is read here after the wait returns, not in a callback as above, so the
            // time to notice the line is included.
            latency.push_back(std::chrono::duration<double, std::milli>(Clock::now() - written).count());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        report("write → orvalis-cli scan output", latency);
        const auto lines = scan.out_lines();
        // The waits above have seen n lines, so each index exists. Comparing by position also
        // checks the order.
        for (int i = 0; i < n; ++i) failures += lines[i] != code_of(i);
        scan.send(SIGINT);
        // The tool has to end with status 0 within five seconds of the interrupt; anything else
        // counts as a failure.
        if (scan.wait_exit(std::chrono::seconds(5)) != 0) ++failures;
    }
    // Both blocks have ended, so the serial lines made in this folder are already gone.
    std::filesystem::remove_all(dir);
    if (failures) std::cerr << failures << " codes wrong\n";
    return failures ? 1 : 0;
}

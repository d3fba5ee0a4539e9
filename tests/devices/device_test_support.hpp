// Helpers of the device tests: callbacks that record what a listener
// reports, a capture of the devices' log lines, and Data Matrix reading (of
// pictures and of printed labels).
#pragma once

#include <QImage>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "devices/cups_server.hpp"
#include "devices/scanner.hpp"

namespace orvalis::test {

// Records codes and statuses (by their names) as a listener reports them,
// with the name of the thread that reported each status.
class Recorder {
public:
    devices::scanner::ScannerListener::ScanCallback scan_callback();
    devices::scanner::ScannerListener::StatusCallback status_callback();

    std::vector<std::string> codes() const;
    std::vector<std::string> statuses() const;
    std::vector<std::string> status_threads() const;

    // Waits until `done` holds (checked under the recorder's lock after every
    // callback); false after `timeout`.
    bool wait_until(const std::function<bool(const std::vector<std::string>& codes,
                                             const std::vector<std::string>& statuses)>& done,
                    std::chrono::milliseconds timeout) const;
    bool wait_codes(std::size_t n, std::chrono::milliseconds timeout) const;
    // Waits until the statuses reported so far end with `tail`.
    bool wait_statuses_end_with(const std::vector<std::string>& tail, std::chrono::milliseconds timeout) const;

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::vector<std::string> codes_, statuses_, threads_;
};

// Collects the devices' log lines for the life of the capture.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::vector<std::string> lines() const;
    // True when some line starts with `prefix`.
    bool has_line_starting(const std::string& prefix) const;

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

// The content bytes of the one Data Matrix symbol zxing-cpp reads in `image`
// (any format), or nothing.
std::optional<std::string> read_datamatrix(const QImage& image);

// The same with the symbology identifier the reader reports ("]d1" plain
// Data Matrix, "]d2" GS1 DataMatrix).
struct ReadSymbol {
    std::string bytes;
    std::string symbology;
};
std::optional<ReadSymbol> read_datamatrix_symbol(const QImage& image);

// The code on the label of the spooler's newest job, read back from the file
// `out` its queue prints into once the spooler has finished the job (the
// file then holds that job's one-page PDF alone); nothing when the job does
// not finish or no symbol reads.
std::optional<std::string> newest_printed_label(const CupsServer& cups, const std::filesystem::path& out);

}  // namespace orvalis::test

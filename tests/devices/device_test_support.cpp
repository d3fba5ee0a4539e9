/*
 * Collects what the device code reports and reads back what was printed, so tests can compare both
 * with what they expect. Callbacks and log lines are gathered under a mutex, and Recorder's waits
 * sleep on a condition variable that its callbacks notify. For a printed label the newest job is
 * awaited, the queue's output file opened as a PDF, its first page rendered and the DataMatrix
 * decoded.
 */
#include "devices/device_test_support.hpp"

#include <QThread>

#include <ZXing/ReadBarcode.h>

#include "common/diagnostics.hpp"
#include "recognition/pdf_document.hpp"


namespace orvalis::test {

// The callback keeps a bare this, so the Recorder must outlive whatever may still call it.
devices::scanner::ScannerListener::ScanCallback Recorder::scan_callback() {
    return [this](const std::string& code) {
        std::lock_guard lock(mutex_);
        codes_.push_back(code);
        changed_.notify_all();
    };
}

devices::scanner::ScannerListener::StatusCallback Recorder::status_callback() {
    return [this](devices::scanner::ScannerStatus status) {
        std::lock_guard lock(mutex_);
        statuses_.push_back(std::string(devices::scanner::status_name(status)));
        threads_.push_back(QThread::currentThread()->objectName().toStdString());
        changed_.notify_all();
    };
}

std::vector<std::string> Recorder::codes() const {
    std::lock_guard lock(mutex_);
    return codes_;
}

std::vector<std::string> Recorder::statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<std::string> Recorder::status_threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
}

bool Recorder::wait_until(const std::function<bool(const std::vector<std::string>&, const std::vector<std::string>&)>& done,
                          std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    // done runs with mutex_ held and must use the lists it is given, since codes() and statuses()
    // lock the same mutex. A condition already met returns at once.
    return changed_.wait_for(lock, timeout, [&] { return done(codes_, statuses_); });
}

bool Recorder::wait_codes(std::size_t n, std::chrono::milliseconds timeout) const {
    return wait_until([n](const auto& codes, const auto&) { return codes.size() >= n; }, timeout);
}

bool Recorder::wait_statuses_end_with(const std::vector<std::string>& tail, std::chrono::milliseconds timeout) const {
    return wait_until(
        [&tail](const auto&, const auto& statuses) {
            // The size check comes first because the subtraction would otherwise step before
            // begin(). With statuses A, B, C and tail B, C the comparison starts at index 1.
            return statuses.size() >= tail.size() && std::equal(tail.begin(), tail.end(), statuses.end() - tail.size());
        },
        timeout);
}

struct LogCapture::Shared final : common::DiagnosticsSink {
    std::mutex mutex;
    std::vector<std::string> lines;
    void write_line(std::string_view tag, std::string_view text) override {
        std::lock_guard lock(mutex);
        lines.push_back(tag.empty() ? std::string(text) : "[" + std::string(tag) + "] " + std::string(text));
    }
};

LogCapture::LogCapture() : shared_(std::make_shared<Shared>()) { common::set_program_diagnostics(shared_.get()); }

// Unregisters the sink before shared_ is released, as it was registered by raw pointer.
LogCapture::~LogCapture() { common::set_program_diagnostics(nullptr); }

std::vector<std::string> LogCapture::lines() const {
    std::lock_guard lock(shared_->mutex);
    return shared_->lines;
}

bool LogCapture::has_line_starting(const std::string& prefix) const {
    for (const std::string& l : lines())
        if (l.rfind(prefix, 0) == 0) return true;
    return false;
}

std::optional<ReadSymbol> read_datamatrix_symbol(const QImage& image) {
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    // The view borrows grey's pixels. The row stride is passed because QImage pads rows to 4
    // bytes: a width of 101 takes 104.
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    const ZXing::Result r =
        ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::DataMatrix).setTryHarder(true));
    if (!r.isValid()) return std::nullopt;
    return ReadSymbol{std::string(r.bytes().begin(), r.bytes().end()), r.symbologyIdentifier()};
}

std::optional<std::string> read_datamatrix(const QImage& image) {
    if (auto symbol = read_datamatrix_symbol(image)) return std::move(symbol->bytes);
    return std::nullopt;
}

std::optional<std::string> newest_printed_label(const CupsServer& cups, const std::filesystem::path& out) {
    int newest = 0;
    for (const SpooledJob& job : cups.jobs()) newest = std::max(newest, job.id);
    // Job ids start at 1, so 0 means no job. The newest job of any queue counts, so out must be
    // the file of the queue that printed last.
    if (newest == 0 || !cups.wait_completed(newest, std::chrono::seconds(20))) return std::nullopt;
    const recognition::PdfDocument doc(out.string());
    // At the label's own resolution (203 dpi).
    const recognition::Image page = recognition::render_page(doc.load_page(0), 203.0 / 72.0);
    // QImage assumes 4-byte aligned rows unless told, so the tight stride is given; page must stay
    // alive during the read, as its pixels are not copied.
    return read_datamatrix(
        QImage(page.pixels.data(), page.width, page.height, page.width * page.channels, QImage::Format_RGB888));
}

}  // namespace orvalis::test

// orvalis-cli label | scan | printers.
#include "cli/device_commands.hpp"
#include "cli/gui_app.hpp"
#include "cli/interrupt.hpp"

#include <QBuffer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "common/files.hpp"
#include "common/utf8.hpp"
#include "common/diagnostics.hpp"
#include "devices/label_render.hpp"
#include "devices/print_queue.hpp"
#include "devices/printing.hpp"
#include "devices/scanned_code.hpp"

namespace orvalis::cli {
namespace {

// The devices' diagnostics go to standard error: standard output carries the
// command's result.
class StderrSink final : public common::DiagnosticsSink {
public:
    void write_line(std::string_view tag, std::string_view text) override {
        std::lock_guard lock(mutex_);
        if (!tag.empty()) std::cerr << '[' << common::terminal_text(2, tag) << "] ";
        std::cerr << common::terminal_text(2, text) << std::endl;
    }

private:
    std::mutex mutex_;
};

void log_to_stderr() {
    static StderrSink sink;
    common::set_program_diagnostics(&sink);
}

}  // namespace

int run_label(const LabelOptions& options) {
    log_to_stderr();
    GuiApp app;
    try {
        const std::string code = common::decode_utf8_lossy(options.code);
        const QImage label = devices::render_label(code, devices::load_template(options.template_path));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        if (!label.save(&buffer, "PNG")) throw std::runtime_error("не удалось закодировать PNG");
        common::write_file_atomic(options.output, std::string_view(png.constData(), png.size()));
        std::cout << "✓ Этикетка " << label.width() << "×" << label.height() << ": " << common::terminal_text(1, options.output) << std::endl;
        return 0;
    } catch (const devices::TemplateError& e) {
        std::cerr << "❌ Ошибка шаблона: " << common::terminal_text(2, e.what()) << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "❌ Ошибка: " << common::terminal_text(2, e.what()) << std::endl;
        return 2;
    }
}

int run_scan(const ScanOptions& options) {
    log_to_stderr();
    // Ctrl+C, SIGTERM or SIGHUP ends scanning; a second Ctrl+C ends the program at once.
    const InterruptCatcher interrupt;
    GuiApp app;

    // The code itself goes to standard output; its print line (if any) to
    // standard error, once its label is done with: labels are printed one
    // after another behind the reading, never holding it up.
    devices::ScanFlowOptions flow;
    flow.log_scan_line = false;
    flow.print = {!options.printer.empty(), options.printer, options.template_path, options.only_marking_codes};
    devices::PrintQueue printing(nullptr, {});
    // Once the reader of standard output has gone (`orvalis-cli scan … | head
    // -1`), codes would be lost without a word: the code in hand is told on
    // standard error and scanning ends.
    std::atomic<bool> output_lost{false};
    const auto on_scan = [&flow, &output_lost, &printing](const std::string& code) {
        if (output_lost.load()) return;
        if (!(std::cout << common::terminal_text(1, code) << '\n' << std::flush)) {
            output_lost.store(true);
            std::cerr << "❌ Стандартный вывод закрыт, сканирование остановлено. Код не передан: "
                      << common::terminal_text(2, code) << std::endl;
            return;
        }
        devices::ScannedCode scanned = devices::take_scanned_code(code, flow);
        if (scanned.print == devices::ScannedCode::Print::Queued) printing.submit(std::move(scanned));
    };
    const auto on_status = [port = options.port](devices::scanner::ScannerStatus status) {
        common::diag(common::Tag::Scanner, port + ": " + std::string(devices::scanner::status_name(status)));
    };
    devices::scanner::ScannerListener listener(options.port, options.baudrate, on_scan, on_status, true);
    listener.start();
    while (!interrupt.interrupted() && !output_lost.load()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    listener.stop();
    listener.wait_finished(std::chrono::seconds(5));
    // Labels not printed yet are named on standard error, not waited for.
    printing.stop();
    return output_lost.load() ? 2 : 0;
}

int run_printers() {
    log_to_stderr();
    const std::vector<std::string> printers = devices::list_printers();
    const std::string default_printer = devices::get_default_printer();
    if (printers.empty()) std::cerr << "Принтеры не найдены" << std::endl;
    for (const std::string& p : printers) std::cout << (p == default_printer ? "* " : "  ") << common::terminal_text(1, p) << "\n";
    std::cout << std::flush;
    return 0;
}

}  // namespace orvalis::cli

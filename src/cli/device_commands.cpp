// orvalis-cli label | print | scan | printers.
#include "cli/device_commands.hpp"
#include "cli/gui_app.hpp"
#include "cli/interrupt.hpp"

#include <QBuffer>

#include <atomic>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "analysis/csv.hpp"
#include "common/files.hpp"
#include "common/russian.hpp"
#include "common/utf8.hpp"
#include "common/diagnostics.hpp"
#include "devices/batch_print.hpp"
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

// Whether an argument of print names a codes file rather than being a code:
// it names something that exists, or a file of codes by its ending (".csv",
// ".txt": a mistyped name must not end up printed as a code). So does a path
// the system will not look into (no permission, a loop of links).
bool names_a_file(const std::string& argument) {
    std::string ending = std::filesystem::path(argument).extension().string();
    for (char& c : ending) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ending == ".csv" || ending == ".txt") return true;
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(argument, ec);
    if (!ec) return true;
    return ec == std::errc::permission_denied || ec == std::errc::too_many_symbolic_link_levels;
}

// The codes of a codes file, read as check and compare read them: each entry
// trimmed, empty ones skipped.
std::vector<std::string> codes_of_file(const std::string& path) {
    const std::string text = common::read_regular_file(path, analysis::MAX_CODE_LINE_BYTES);
    if (!common::is_valid_utf8(text)) throw std::runtime_error("файл не в кодировке UTF-8");
    std::vector<std::string> codes;
    for (const std::string& entry : analysis::code_file_entries(text)) {
        std::string code = common::trim(entry);
        if (!code.empty()) codes.push_back(std::move(code));
    }
    return codes;
}

// The line of one code of print, once its copies are done with (or the
// printing stopped among them).
class CodeLines {
public:
    explicit CodeLines(int copies) : copies_(copies) {}

    void add(const devices::BatchLabelResult& label) {
        if (label.index != index_ || tried_ == 0) {
            index_ = label.index;
            code_ = label.code;
            tried_ = printed_ = 0;
            reason_.clear();
        }
        ++tried_;
        if (label.ok)
            ++printed_;
        else if (reason_.empty())
            reason_ = label.message;
        if (tried_ == copies_) write();
    }
    // The code whose copies the stop cut off.
    void finish() {
        if (tried_ > 0) write();
    }

private:
    void write() {
        std::string line;
        const std::string code = common::terminal_text(1, code_);
        const std::string tally = " (напечатано " + common::number(printed_) + " из " + common::number(copies_) + ")";
        if (printed_ == copies_)
            line = "✅ " + code + (copies_ > 1 ? " ×" + common::number(copies_) : "");
        else if (!reason_.empty())
            line = "❌ " + code + " — " + common::terminal_text(1, reason_) + (copies_ > 1 ? tally : "");
        else
            line = "⛔ " + code + " — печать остановлена" + tally;
        std::cout << line << std::endl;
        tried_ = 0;
    }

    int copies_;
    std::size_t index_ = 0;
    std::string code_;
    int tried_ = 0, printed_ = 0;
    std::string reason_;
};

// "Напечатано 5 этикеток из 6, не напечатано: 1 этикетка", and after a stop
// what was left.
std::string print_summary(const devices::BatchPrintSummary& s) {
    using common::count;
    using common::nouns::LABEL;
    std::string text = std::string(common::plural(static_cast<long long>(s.printed), common::verbs::PRINTED)) + " " +
                       count(static_cast<long long>(s.printed), LABEL) + " из " +
                       common::number(static_cast<long long>(s.labels_total));
    if (s.failed > 0) text += ", не напечатано: " + count(static_cast<long long>(s.failed), LABEL);
    if (s.stopped) text = "⛔ Печать остановлена. " + text + ", осталось: " + count(static_cast<long long>(s.not_tried()), LABEL);
    return text;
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

int run_print(const PrintOptions& options) {
    log_to_stderr();
    // Ctrl+C, SIGTERM or SIGHUP stops the printing before the next label; a second Ctrl+C ends the program at once.
    const InterruptCatcher interrupt;

    // Every input first: a file that cannot be read (or holds no code) stops
    // the whole command before any label is printed, so that a second run
    // prints no label twice.
    std::vector<std::string> codes;
    bool unreadable = false;
    for (const std::string& input : options.inputs) {
        if (!names_a_file(input)) {
            codes.push_back(common::decode_utf8_lossy(input));
            continue;
        }
        try {
            std::vector<std::string> of_file = codes_of_file(input);
            if (of_file.empty()) throw std::runtime_error("в файле нет кодов");
            codes.insert(codes.end(), std::make_move_iterator(of_file.begin()), std::make_move_iterator(of_file.end()));
        } catch (const std::exception& e) {
            std::cerr << "❌ Не удалось прочитать " << common::terminal_text(2, input) << ": "
                      << common::terminal_text(2, e.what()) << std::endl;
            unreadable = true;
        }
    }
    if (unreadable) {
        std::cerr << "Ничего не напечатано." << std::endl;
        return 2;
    }

    GuiApp app;
    CodeLines lines(options.copies);
    devices::BatchPrintSummary summary;
    try {
        summary = devices::print_batch(codes, {options.printer, options.template_path, options.copies},
                                       &interrupt.stop().flag(),
                                       [&lines](const devices::BatchLabelResult& label, std::size_t, std::size_t) {
                                           lines.add(label);
                                       });
    } catch (const devices::TemplateError& e) {
        std::cerr << "❌ Ошибка шаблона: " << common::terminal_text(2, e.what()) << "\nНичего не напечатано." << std::endl;
        return 2;
    } catch (const std::exception& e) {
        std::cerr << "❌ Ошибка: " << common::terminal_text(2, e.what()) << std::endl;
        return 2;
    }
    lines.finish();
    std::cerr << print_summary(summary) << std::endl;
    if (interrupt.interrupted()) return interrupt.exit_status();
    return summary.failed > 0 ? 2 : 0;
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

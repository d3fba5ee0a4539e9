// orvalis-cli extract: the PDF and folder flows of the window, on a terminal.
#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <optional>
#include <streambuf>
#include <string>
#include <unistd.h>
#include <vector>

#include "analysis/analytics.hpp"
#include "cli/commands.hpp"
#include "recognition/codes_csv.hpp"
#include "recognition/engine.hpp"
#include "recognition/extraction.hpp"

namespace orvalis::cli {
namespace fs = std::filesystem;
using namespace orvalis::recognition;

namespace {

ProcessingState g_state;

extern "C" void on_interrupt(int) { g_state.should_stop.store(true); }

// The progress bar on standard error. When standard output is the same
// terminal, a line written there first wipes the bar, so the two never mix.
class ProgressBar : public std::streambuf {
public:
    ProgressBar() : enabled_(isatty(STDERR_FILENO) != 0), shared_(enabled_ && isatty(STDOUT_FILENO) != 0) {}

    // Routes std::cout through the bar when both go to one terminal.
    void attach(std::ostream& out) {
        if (!shared_) return;
        inner_ = out.rdbuf(this);
        owner_ = &out;
    }
    ~ProgressBar() override {
        clear();
        if (owner_) owner_->rdbuf(inner_);
    }

    void show(double fraction, const std::string& text, bool force) {
        if (!enabled_) return;
        const auto now = std::chrono::steady_clock::now();
        if (!force && now - last_ < std::chrono::milliseconds(150)) return;
        last_ = now;
        const int width = 24;
        const int filled = static_cast<int>(fraction * width + 0.5);
        std::string bar = "\r\033[K[";
        for (int i = 0; i < width; ++i) bar += i < filled ? "#" : ".";
        bar += "] " + text;
        std::cout.flush();
        std::cerr << bar << std::flush;
        visible_ = true;
    }
    void clear() {
        if (!visible_) return;
        std::cerr << "\r\033[K" << std::flush;
        visible_ = false;
    }

protected:
    int overflow(int c) override {
        if (c == traits_type::eof()) return traits_type::not_eof(c);
        clear();
        return inner_->sputc(static_cast<char>(c));
    }
    std::streamsize xsputn(const char* s, std::streamsize n) override {
        if (n > 0) clear();
        return inner_->sputn(s, n);
    }
    int sync() override { return inner_->pubsync(); }

private:
    bool enabled_, shared_;
    bool visible_ = false;
    std::streambuf* inner_ = nullptr;
    std::ostream* owner_ = nullptr;
    std::chrono::steady_clock::time_point last_{};
};

struct Options {
    int jobs = 0;
    std::optional<Engine> engine;
    bool quiet = false;
    std::vector<std::string> paths;
};

std::optional<Options> parse(const std::vector<std::string>& args, std::ostream& err) {
    Options o;
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string a = args[i], value;
        const auto eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) value = a.substr(eq + 1), a = a.substr(0, eq);
        const auto need_value = [&]() -> bool {
            if (!value.empty()) return true;
            if (i + 1 >= args.size()) return false;
            value = args[++i];
            return true;
        };
        if (a == "--quiet" || a == "-q") {
            o.quiet = true;
        } else if (a == "--jobs" || a == "-j") {
            int n = 0;
            try {
                n = need_value() ? std::stoi(value) : 0;
            } catch (...) {
            }
            if (n < 1) return err << "--jobs: нужно целое число не меньше 1\n", std::nullopt;
            o.jobs = n;
        } else if (a == "--engine") {
            const auto e = need_value() ? engine_from_name(value) : std::nullopt;
            if (!e) return err << "--engine: допустимо zxing, dmtx или none\n", std::nullopt;
            o.engine = e;
        } else if (a == "--") {
            o.paths.insert(o.paths.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            break;
        } else if (a.rfind("-", 0) == 0 && a.size() > 1) {
            return err << "Неизвестный параметр: " << args[i] << "\n", std::nullopt;
        } else {
            o.paths.push_back(args[i]);
        }
    }
    if (o.paths.empty()) return err << "Не указан ни один PDF или папка\n", std::nullopt;
    return o;
}

// One run, as in the window: a single PDF, or every PDF of one folder.
struct RunPlan {
    std::string folder;  // empty for a single PDF
    std::vector<std::string> pdfs;
};

// Results of one run, fed into one analyzer like the window's flows do.
class RunReport {
public:
    explicit RunReport(const RunPlan& plan) : plan_(plan) {}

    // A single PDF's codes: counted, the CSV and the duplicates report written.
    void pdf_done(std::ostream& out, const std::string& pdf, const std::vector<std::string>& codes) {
        analyzer_.add_batch(codes);
        const auto stats = analyzer_.get_stats();
        std::cout << "[INFO] Кодов: " << stats.unique_codes << ", дублей: " << stats.duplicate_codes << std::endl;
        const std::string csv = save_csv(out, pdf, codes);
        if (!analyzer_.duplicates.empty()) {
            const std::string report = analysis::duplicates_report_path(csv);
            if (analyzer_.export_duplicates_report(report))
                std::cout << "[INFO] Отчет о дублях: " << report << std::endl;
        }
        out << "✓ Найдено " << stats.unique_codes << " уникальных кодов\n"
            << "⚠️ Дублей: " << stats.duplicate_codes << " (" << stats.duplicate_occurrences << " повторений)\n";
    }

    // One PDF of a folder: the CSV written, the codes counted with the file's name.
    void folder_file_done(std::ostream& out, const std::string& pdf, const std::vector<std::string>& codes) {
        save_csv(out, pdf, codes);
        ++files_with_codes_;
        analyzer_.add_batch(codes, fs::path(pdf).filename().string());
    }

    void folder_done(std::ostream& out) {
        if (files_with_codes_ == 0) {
            out << "⚠ Коды не найдены ни в одном файле: " << plan_.folder << std::endl;
            return;
        }
        const auto stats = analyzer_.get_stats();
        out << "✓ Найдено " << codes_ << " кодов в " << files_with_codes_ << " файлах (" << plan_.folder << ")\n"
            << "⚠️ Дублей: " << stats.duplicate_codes << " (" << stats.duplicate_occurrences << " повторений)"
            << std::endl;
    }

    long csv_written() const { return csv_written_; }
    long long codes() const { return codes_; }

private:
    std::string save_csv(std::ostream& out, const std::string& pdf, const std::vector<std::string>& codes) {
        const std::string csv = save_codes_to_csv(pdf, codes);
        ++csv_written_;
        codes_ += static_cast<long long>(codes.size());
        out << "[SAVED] CSV сохранен: " << csv << std::endl;
        return csv;
    }

    const RunPlan& plan_;
    analysis::CodeAnalyzer analyzer_;
    long csv_written_ = 0;
    long files_with_codes_ = 0;
    long long codes_ = 0;
};

}  // namespace

int run_extract(const std::vector<std::string>& args) {
    std::ostream out(std::cout.rdbuf());  // the tool's own lines, shown even under --quiet
    const auto opts = parse(args, std::cerr);
    if (!opts) return 2;

    std::streambuf* saved_cout = nullptr;
    ProgressBar bar;
    if (opts->quiet) {
        saved_cout = std::cout.rdbuf(nullptr);
        bar.attach(out);
    } else {
        bar.attach(std::cout);
        out.rdbuf(std::cout.rdbuf());
    }

    select_engine(opts->engine);

    int failures = 0;
    std::vector<RunPlan> plans;
    for (const auto& path : opts->paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            RunPlan plan{path, get_pdf_files_in_folder(path)};
            if (plan.pdfs.empty()) {
                out << "⚠ В папке нет PDF файлов: " << path << std::endl;
                continue;
            }
            plans.push_back(std::move(plan));
        } else if (fs::exists(path, ec)) {
            plans.push_back({{}, {path}});
        } else {
            out << "[ERROR] " << path << ": путь не найден" << std::endl;
            ++failures;
        }
    }
    int count = 0;
    for (const auto& plan : plans) count += static_cast<int>(plan.pdfs.size());

    struct sigaction sa {};
    sa.sa_handler = on_interrupt;
    sa.sa_flags = SA_RESETHAND;  // a second Ctrl+C ends the program at once
    sigaction(SIGINT, &sa, nullptr);

    long csv_written = 0;
    long long total_codes = 0;
    int done_files = 0;
    for (const auto& plan : plans) {
        RunReport report(plan);
        const int n = static_cast<int>(plan.pdfs.size());
        for (int k = 0; k < n; ++k) {
            const std::string& pdf = plan.pdfs[k];
            const std::string name = fs::path(pdf).filename().string();
            if (g_state.should_stop) break;
            std::cout << "\n"
                      << (plan.folder.empty() ? "[PDF] Обработка: " + pdf
                                              : "[FOLDER] Обработка " + std::to_string(k + 1) + "/" +
                                                    std::to_string(n) + ": " + name)
                      << std::endl;
            g_state.clear_codes();
            g_state.active = true;
            const int i = done_files++;
            const auto progress = [&](int done, int total, const std::string& mode, int codes) {
                const double fraction = (i + (total ? static_cast<double>(done) / total : 0.0)) / count;
                std::string text =
                    count > 1 ? "Файл " + std::to_string(i + 1) + " из " + std::to_string(count) + " · " : "";
                text += std::to_string(done) + "/" + std::to_string(total) + " стр.";
                if (!mode.empty()) text += " · " + mode;
                if (codes > 0) text += " · кодов " + std::to_string(codes);
                bar.show(fraction, text + " · " + name, done == total);
            };
            try {
                const auto codes = extract_codes_from_pdf(pdf, progress, &g_state, opts->jobs);
                bar.clear();
                if (g_state.page_count.value_or(0) == 0) {
                    out << "[ERROR] " << pdf << ": в PDF нет ни одной страницы" << std::endl;
                    ++failures;
                } else if (codes.empty()) {
                    out << "⚠ DataMatrix коды не найдены: " << pdf << std::endl;
                } else if (plan.folder.empty()) {
                    report.pdf_done(out, pdf, codes);
                    if (const auto notice = short_pages_notice(g_state); !notice.empty()) out << notice << std::endl;
                } else {
                    report.folder_file_done(out, pdf, codes);
                }
            } catch (const std::exception& e) {
                bar.clear();
                out << "[ERROR] " << pdf << ": " << e.what() << std::endl;
                ++failures;
            }
            g_state.active = false;
        }
        if (!plan.folder.empty()) report.folder_done(out);
        csv_written += report.csv_written();
        total_codes += report.codes();
        if (g_state.should_stop) break;
    }
    if (g_state.should_stop && done_files < count)
        out << "[STOP] Остановлено на файле " << done_files + 1 << "/" << count << std::endl;
    bar.clear();
    signal(SIGINT, SIG_DFL);

    out << "\nИтого: CSV записано " << csv_written << ", кодов " << total_codes << ", ошибок " << failures
        << std::endl;
    if (saved_cout) std::cout.rdbuf(saved_cout);
    if (failures > 0) return 2;
    return csv_written > 0 ? 0 : 1;
}

}  // namespace orvalis::cli

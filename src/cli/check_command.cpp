// orvalis-cli check: which codes of a codes CSV or of a PDF are not marking
// codes, and why.

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "analysis/csv.hpp"
#include "analysis/marking_code.hpp"
#include "cli/commands.hpp"
#include "cli/interrupt.hpp"
#include "cli/terminal.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"
#include "context/app_context.hpp"
#include "recognition/extraction.hpp"
#include "runs/run_plan.hpp"

namespace orvalis::cli {
namespace fs = std::filesystem;

namespace {

// The codes of one input with where each stands: its line in a code file,
// its place in page order in a PDF (the line its codes CSV would give it).
struct Placed {
    std::string code;
    long place;
};

// A code file is read as comparison reads it; entries are trimmed, empty ones skipped.
std::vector<Placed> codes_of_file(const std::string& path) {
    const std::string text = common::read_regular_file(path, analysis::MAX_CODE_LINE_BYTES);
    if (!common::is_valid_utf8(text)) throw std::runtime_error("файл не в кодировке UTF-8");
    std::vector<Placed> codes;
    for (auto& entry : analysis::code_file_lines(text)) {
        std::string code = common::trim(entry.text);
        if (!code.empty()) codes.push_back({std::move(code), entry.line});
    }
    return codes;
}

std::vector<Placed> codes_of_pdf(const std::string& path, Terminal& terminal, const InterruptCatcher& interrupt) {
    const auto progress = [&](int done, int total, const std::string&, int codes) {
        ProgressFigures f;
        f.fraction = total ? static_cast<double>(done) / total : 0.0;
        f.file = fs::path(path).filename().string();
        f.done = done;
        f.total = total;
        f.codes = codes;
        terminal.progress(f);
    };
    auto outcome = recognition::extract_codes_from_pdf(path, progress, &interrupt.stop().flag());
    terminal.clear_progress();
    std::vector<Placed> codes;
    codes.reserve(outcome.codes.size());
    for (auto& code : outcome.codes) codes.push_back({std::move(code), static_cast<long>(codes.size()) + 1});
    return codes;
}

// The code as a terminal can show it: each group separator as "<GS>".
std::string visible(const std::string& code) {
    std::string out;
    for (const char c : code) {
        if (c == '\x1D')
            out += "<GS>";
        else
            out += c;
    }
    return out;
}

}  // namespace

int run_check(const std::vector<std::string>& paths) {
    const InterruptCatcher interrupt;
    Terminal terminal;
    common::NullSink quiet;  // the page-by-page lines of a PDF are not the check's business
    common::set_program_diagnostics(&quiet);
    context::install_app_context(context::make_app_context(std::nullopt));

    long checked = 0, failed = 0;
    int unreadable = 0;
    for (const auto& path : paths) {
        if (interrupt.interrupted()) break;
        const bool pdf = runs::has_pdf_suffix(path);
        std::vector<Placed> codes;
        try {
            codes = pdf ? codes_of_pdf(path, terminal, interrupt) : codes_of_file(path);
        } catch (const std::exception& e) {
            terminal.clear_progress();
            terminal.line("[ERROR] " + path + ": " + e.what());
            ++unreadable;
            continue;
        }
        long failed_here = 0;
        for (const auto& [code, place] : codes) {
            const auto check = analysis::check_marking_code(code);
            if (check.ok) continue;
            ++failed_here;
            terminal.line(path + (pdf ? ": код " : ":") + std::to_string(place) + ": " + visible(code) + " — " +
                          check.reason);
        }
        checked += static_cast<long>(codes.size());
        failed += failed_here;
        terminal.line(path + ": проверено кодов " + std::to_string(codes.size()) + ", с ошибкой структуры " +
                      std::to_string(failed_here));
    }
    common::set_program_diagnostics(nullptr);

    terminal.line("");
    if (failed > 0)
        terminal.line("❌ Кодов с ошибкой структуры: " + std::to_string(failed) + " из " + std::to_string(checked));
    else if (checked > 0)
        terminal.line("✓ Все коды прошли проверку структуры: " + std::to_string(checked));
    else
        terminal.line("⚠ Коды не найдены");
    if (interrupt.interrupted()) {
        terminal.alert("⛔ Прервано: проверены не все коды.");
        return interrupt.exit_status();
    }
    if (unreadable > 0) return 2;
    return failed > 0 ? 1 : 0;
}

}  // namespace orvalis::cli

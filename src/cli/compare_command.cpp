// orvalis-cli compare: codes that occur in more than one of several code files.
#include <filesystem>

#include "cli/commands.hpp"
#include "cli/terminal.hpp"
#include "runs/result_lines.hpp"
#include "runs/runs.hpp"

namespace orvalis::cli {

int run_compare(const std::vector<std::string>& files) {
    Terminal terminal;
    // Keeps hold of the terminal, so the terminal is declared first and destroyed last.
    TerminalSink sink(terminal);
    const auto summary = runs::ComparisonRun(files).run(sink);
    for (const auto& l : runs::comparison_lines(summary)) terminal.line(l.text);
    // Tested after the summary's lines are printed, so the user has seen them before status 2 is
    // returned.
    if (summary.too_few_files()) return 2;
    const auto& result = summary.result;
    if (!result.report_path.empty()) {
        terminal.line("Файл отчета: " + std::filesystem::path(result.report_path).filename().string());
        terminal.line("[CSV] Отчет сохранен: " + result.report_path);
    }
    // One unreadable input gives 2 even when a report was saved; 0 needs every input read and a
    // report path.
    return result.unreadable > 0 || result.report_path.empty() ? 2 : 0;
}

}  // namespace orvalis::cli

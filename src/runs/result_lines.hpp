// The words a finished run is shown with, made in one place for the
// command-line tool and the window. Both faces say the same; the terminal
// names each path (it may be given several), the window shows one run.
#pragma once

#include <string>
#include <vector>

#include "runs/run_plan.hpp"
#include "runs/runs.hpp"

namespace orvalis::runs {

enum class Face { Window, Terminal };

// How a line is meant to be read; the window gives each role its colour.
enum class LineRole {
    Success,   // the run's result
    Partial,   // the result of a run that did not read everything (stopped, damaged pages)
    Detail,    // figures under it
    Notice,    // something to check (short pages)
    Warning,   // nothing found
    Error,     // a failure
    Caution,   // a request that cannot be carried out as made
    Progress,  // a folder run's running count
};

struct ResultLine {
    LineRole role;
    std::string text;
    bool large = false;  // the window shows it a size bigger
};

// The lines of one file of a run as it ends ("[ERROR] file: …",
// "⚠ DataMatrix коды не найдены: file", a damaged file's notice); the run
// itself has logged "[SAVED] CSV сохранен: …" for a CSV written.
std::vector<ResultLine> file_lines(const FileResult& file);

// The window's line for a file of a folder run whose pages stayed short:
// "labels.pdf: ⚠️ На 2 стр. распознано меньше ожидаемого…".
ResultLine short_pages_file_line(const FileResult& file);

// The result of a whole run. On the terminal a PDF's own outcome is already
// said by file_lines, so only the figures follow.
std::vector<ResultLine> summary_lines(const ExtractionSummary& summary, Face face);

// A folder run's file that gave codes: "a.pdf: 200 кодов", and its CSV.
struct FileLine {
    ResultLine line;
    std::string csv;
};
// One per file of a folder run that wrote a CSV, in the run's order (none for
// a PDF run).
std::vector<FileLine> folder_file_lines(const ExtractionSummary& summary);

// A folder run's running count after each file with codes.
ResultLine folder_progress_line(int files_with_codes, long long codes);

// The result of a comparison: its headline and figures.
std::vector<ResultLine> comparison_lines(const ComparisonSummary& summary);

// ---- lines said before or beside a summary -----------------------------------------------------

// A folder without PDFs: "⚠ В папке нет PDF файлов." (on the terminal with the folder named).
std::vector<ResultLine> no_pdfs_lines(const std::string& folder, Face face);

// A comparison asked for with fewer than two files: "Нужно выбрать минимум 2 файла."
std::vector<ResultLine> too_few_files_lines();

// A run that ended in an error of its own (not one of a file): "❌ Ошибка: <error>".
ResultLine run_failure_line(const std::string& error);

// A comparison that ended in an error: "Ошибка: <error>".
ResultLine comparison_failure_line(const std::string& error);

// The words of a stop before a file of the run: "Остановлено на файле 3/5"
// (the STOP diagnostic's text), and the terminal's line "[STOP] Остановлено на файле 3/5".
std::string stopped_at_file_text(int file_index, int file_count);
ResultLine stopped_at_file_line(int file_index, int file_count);

// A path the command-line tool was given that no run is made of: "[ERROR] <path>: путь не найден".
ResultLine refused_path_line(const RefusedPath& refused);

// The command-line tool's last line, after an empty one:
// "\nИтого: CSV записано 2, кодов 96, ошибок 0".
ResultLine totals_line(long long csv_written, long long codes, int failures);

// The command-line tool's alert after Ctrl+C: "⛔ Прервано (Ctrl+C): …", or
// after SIGTERM (`terminated`): "⛔ Прервано (сигнал завершения): …".
ResultLine interrupted_line(bool terminated = false);

// ---- progress texts ------------------------------------------------------------------------------

// A PDF run's progress: "3 / 10 стр. · ⚡ Быстрый · кодов 72" (no mode before
// it is known, no codes before there are any).
std::string pdf_progress_text(int done, int total, const std::string& mode, long long codes);

// A folder run's progress: "Файл 2 из 5 · 3/10 стр. · всего кодов 140" (no
// codes before there are any).
std::string folder_progress_text(int file_index, int file_count, int done, int total, long long codes);

// A comparison in work: "Сравнение 3 файлов…".
std::string comparison_progress_text(std::size_t files);

}  // namespace orvalis::runs

/*
 * Turns the results of extraction and comparison runs into Russian text, mostly lines that pair a
 * role with their wording. Nothing is printed or kept here: each function builds its answer from
 * its arguments alone, so calls need no order. A run's summary goes through two steps, first the
 * headline with its figures, then the notices of damaged pages. The face decides what is said: the
 * window has only the summary, while the terminal has already had each file's own lines, so the
 * summary leaves out what those said.
 */
#include "runs/result_lines.hpp"

#include <filesystem>

#include "common/russian.hpp"

namespace orvalis::runs {
namespace {

using common::count;
namespace nouns = common::nouns;
namespace verbs = common::verbs;

// "12 358": thousands set apart by a narrow space.
std::string n(long long value) { return common::number(value); }

// "Найдено 5 кодов", "Найден 1 код".
std::string verb_count(const common::Forms& verb, long long value, const common::Forms& noun) {
    // The same value picks the verb's form and the noun's, so the two agree in number.
    return std::string(common::plural(value, verb)) + " " + count(value, noun);
}

std::vector<ResultLine> duplicate_figures(const analysis::AnalyzerStats& s) {
    return {{LineRole::Detail, "⚠️ Дублей: " + n(s.duplicate_codes) + " (" + count(s.duplicate_occurrences, nouns::REPEAT) + ")"}};
}

// The figures under a headline: duplicates, then the codes that are not marking codes.
std::vector<ResultLine> figures(const analysis::AnalyzerStats& s, bool with_duplicates) {
    std::vector<ResultLine> lines;
    // The duplicates line appears even at zero when asked for, while the error line below needs at
    // least one error.
    if (with_duplicates) lines = duplicate_figures(s);
    if (s.errors > 0) lines.push_back({LineRole::Error, "❌ Кодов с ошибкой структуры: " + n(s.errors)});
    return lines;
}

void append(std::vector<ResultLine>& to, std::vector<ResultLine> lines) {
    // `lines` is the function's own copy, so its strings can be moved out without touching the
    // caller's.
    for (auto& l : lines) to.push_back(std::move(l));
}

// A PDF not read whole: "⛔ Остановлено: прочитано 97 из 400 стр., 2 328 кодов — файл неполный".
ResultLine partial_pdf_headline(const FileResult& f, long long codes) {
    // Without a known page count the pages read stand in for the total, so 97 pages read give "97
    // из 97".
    const std::string pages = n(f.pages_read) + " из " + n(f.page_count.value_or(f.pages_read)) + " стр.";
    // A stop outranks damage: a stopped file that also has damaged pages gets this headline, and
    // its damage is told only by the notice.
    if (f.stopped)
        return {LineRole::Partial,
                "⛔ Остановлено: прочитано " + pages +
                    (codes > 0 ? ", " + count(codes, nouns::CODE) + " — файл неполный" : ", коды не найдены"),
                true};
    return {LineRole::Partial,
            "⚠ Файл неполный: " + n(f.damaged_pages) + " из " + n(f.page_count.value_or(f.pages_read)) +
                " стр. прочитаны не целиком, " + count(codes, nouns::CODE),
            true};
}

// The one failure that ended a window's run, if any.
const FileResult* failed_file(const ExtractionSummary& s) {
    // The first failure in file order wins. The pointer leads into `s.files`, so it holds only
    // while the summary lives and its files stay unchanged.
    for (const auto& f : s.files)
        if (f.failure) return &f;
    return nullptr;
}

}  // namespace

std::vector<ResultLine> file_lines(const FileResult& file) {
    std::vector<ResultLine> lines;
    // What the terminal says of one file as it ends. A failure rules out the "no codes" warning,
    // so a failed file isn't reported twice for one cause. A file with codes and no damage yields
    // no line.
    if (file.failure) {
        lines.push_back({LineRole::Error, "[ERROR] " + file.pdf + ": " + *file.failure});
    } else if (file.csv_path.empty() && file.code_count == 0) {
        lines.push_back({LineRole::Warning, "⚠ DataMatrix коды не найдены: " + file.pdf});
    }
    // Apart from the branches above, so a failed or empty file can give a second line here.
    if (!file.damaged_pages_notice.empty())
        lines.push_back({LineRole::Warning, file.pdf + ": " + file.damaged_pages_notice});
    return lines;
}

ResultLine short_pages_file_line(const FileResult& file) {
    // A ready notice is used as it stands; otherwise the number of marks makes one, so three marks
    // give "На 3 стр.". Meant for files that have short pages: with neither notice nor marks the
    // text would speak of 0 pages.
    const std::string notice = !file.short_pages_notice.empty()
                                   ? file.short_pages_notice
                                   : "⚠️ На " + n(static_cast<long long>(file.short_page_marks.size())) +
                                         " стр. распознано меньше ожидаемого.";
    return {LineRole::Notice, std::filesystem::path(file.pdf).filename().string() + ": " + notice};
}

namespace {

// Cases run from the most decisive down, and the first that fits returns, so their order matters.
// An empty answer means the terminal has nothing to add to the file's own lines.
std::vector<ResultLine> headline_lines(const ExtractionSummary& s, Face face) {
    const bool window = face == Face::Window;
    if (s.no_pdfs()) return no_pdfs_lines(s.path, face);

    if (s.kind == RunKind::Pdf) {
        // Guards `front()` below, which is undefined on an empty vector.
        if (s.files.empty()) return {};
        const FileResult& f = s.files.front();
        if (f.failure) return window ? std::vector<ResultLine>{run_failure_line(*f.failure)} : std::vector<ResultLine>{};
        // Must come before the next test, or a run stopped before its first code would claim that
        // the file has none.
        if (f.stopped && f.code_count == 0) return {partial_pdf_headline(f, 0)};
        if (f.code_count == 0)
            return window ? std::vector<ResultLine>{{LineRole::Warning, "⚠ DataMatrix коды не найдены.", true}}
                          : std::vector<ResultLine>{};  // said by file_lines
        // The headline counts unique codes, so the duplicates always follow it as a separate
        // figure.
        std::vector<ResultLine> lines = {
            f.partial() ? partial_pdf_headline(f, s.stats.unique_codes)
                        : ResultLine{LineRole::Success, "✓ " + verb_count(verbs::FOUND, s.stats.unique_codes, nouns::UNIQUE_CODE), true}};
        append(lines, figures(s.stats, true));
        if (!f.short_pages_notice.empty()) lines.push_back({LineRole::Notice, f.short_pages_notice});
        return lines;
    }

    // In the window one failed file replaces the whole folder summary, even when other files gave
    // codes. The terminal goes on to the totals, as `file_lines` words the failure there.
    if (window)
        if (const FileResult* f = failed_file(s)) return {run_failure_line(*f->failure)};
    const std::string where = window ? "" : " (" + s.path + ")";
    std::string found = verb_count(verbs::FOUND, s.total_codes(), nouns::CODE) + " в " +
                        count(s.files_with_codes(), nouns::FILE_IN);
    if (s.stats.shared_codes > 0) found += "; в нескольких файлах: " + count(s.stats.shared_codes, nouns::CODE);
    std::vector<ResultLine> lines;
    // Tested before the count of files with codes, so a folder stopped early reads as stopped with
    // 0 codes, not as one without codes.
    if (s.stopped) {
        lines.push_back({LineRole::Partial,
                         "⛔ Остановлено: прочитано " + n(s.files_read_whole()) + " из " + count(s.file_count, nouns::FILE_OF) +
                             ", " + count(s.total_codes(), nouns::CODE) + " — результат неполный" + where,
                         true});
    } else if (s.files_with_codes() == 0) {
        // Returns at once, so no figures follow when no file gave codes.
        return {{LineRole::Warning,
                 window ? "⚠ Коды не найдены ни в одном файле." : "⚠ Коды не найдены ни в одном файле: " + s.path, true}};
    } else if (s.damaged_files() > 0) {
        lines.push_back({LineRole::Partial, "⚠ " + found + "; прочитаны не целиком файлов: " + n(s.damaged_files()) +
                                                " — их CSV неполные" + where});
    } else {
        lines.push_back({LineRole::Success, "✓ " + found + where});
    }
    // For a folder only the terminal shows duplicates; the window gets at most the error line.
    append(lines, figures(s.stats, !window));
    return lines;
}

// The window names every file with pages that could not be read whole; the
// terminal did so with each file's lines.
std::vector<ResultLine> with_damage(std::vector<ResultLine> lines, const ExtractionSummary& s, Face face) {
    if (face != Face::Window) return lines;
    for (const auto& f : s.files) {
        if (f.damaged_pages_notice.empty()) continue;
        // A single PDF needs no name before its notice; in a folder the bare file name tells which
        // file is meant.
        lines.push_back({LineRole::Warning, s.kind == RunKind::Pdf
                                                ? f.damaged_pages_notice
                                                : std::filesystem::path(f.pdf).filename().string() + ": " +
                                                      f.damaged_pages_notice});
    }
    return lines;
}

}  // namespace

std::vector<ResultLine> summary_lines(const ExtractionSummary& s, Face face) {
    // The damage step sees every outcome of the headline step, early returns included, so in the
    // window a notice can also follow a failure headline.
    return with_damage(headline_lines(s, face), s, face);
}

std::vector<FileLine> folder_file_lines(const ExtractionSummary& s) {
    std::vector<FileLine> lines;
    if (s.kind != RunKind::Folder) return lines;
    for (const auto& f : s.files) {
        // Each line carries the path of its CSV, so files without one are left out.
        if (f.csv_path.empty()) continue;
        lines.push_back({{LineRole::Detail, std::filesystem::path(f.pdf).filename().string() + ": " +
                                                count(static_cast<long long>(f.code_count), nouns::CODE)},
                         f.csv_path});
    }
    return lines;
}

ResultLine folder_progress_line(int files_with_codes, long long codes) {
    return {LineRole::Progress, "⏳ " + verb_count(verbs::PROCESSED, files_with_codes, nouns::FILE) + ", " +
                                    verb_count(verbs::FOUND_LOWER, codes, nouns::CODE)};
}

std::vector<ResultLine> comparison_lines(const ComparisonSummary& summary) {
    // Checked first, so the statistics are read only for a comparison with enough files.
    if (summary.too_few_files()) return too_few_files_lines();
    const auto& s = summary.result.stats;
    return {{LineRole::Success, "✓ Анализ завершен: " + count(s.files_loaded, nouns::FILE) + ", " +
                                    count(s.cross_file_duplicates, nouns::DUPLICATE) + " между файлами"},
            {LineRole::Detail, "Всего кодов: " + n(s.total_codes)},
            {LineRole::Detail, "Уникальных: " + n(s.unique_codes)},
            {LineRole::Caution, "Дубли между файлами: " + n(s.cross_file_duplicates)},
            {LineRole::Detail, "Процент дублей: " + s.duplicate_rate, true}};
}

std::vector<ResultLine> no_pdfs_lines(const std::string& folder, Face face) {
    return {{LineRole::Warning,
             face == Face::Window ? "⚠ В папке нет PDF файлов." : "⚠ В папке нет PDF файлов: " + folder, true}};
}

std::vector<ResultLine> too_few_files_lines() { return {{LineRole::Caution, "Нужно выбрать минимум 2 файла."}}; }

ResultLine run_failure_line(const std::string& error) { return {LineRole::Error, "❌ Ошибка: " + error}; }

ResultLine comparison_failure_line(const std::string& error) { return {LineRole::Error, "Ошибка: " + error}; }

// The index is printed as given, so it must count from one for the first of ten files to read
// "1/10".
std::string stopped_at_file_text(int file_index, int file_count) {
    return "Остановлено на файле " + n(file_index) + "/" + n(file_count);
}

ResultLine stopped_at_file_line(int file_index, int file_count) {
    return {LineRole::Caution, "[STOP] " + stopped_at_file_text(file_index, file_count)};
}

ResultLine refused_path_line(const RefusedPath& refused) {
    return {LineRole::Error, "[ERROR] " + refused.path + ": " + refused.reason};
}

ResultLine totals_line(long long csv_written, long long codes, int failures) {
    // The leading line break sets the totals apart from the output above, so this one line's text
    // spans two rows.
    return {LineRole::Detail,
            "\nИтого: CSV записано " + n(csv_written) + ", кодов " + n(codes) + ", ошибок " + n(failures)};
}

ResultLine interrupted_line(bool terminated) {
    return {LineRole::Error, std::string("⛔ Прервано (") + (terminated ? "сигнал завершения" : "Ctrl+C") +
                                 "): обработка не завершена, CSV содержат только коды, найденные до остановки."};
}

// Parts with nothing to say are dropped: 12 of 40 pages with no mode and no codes give "12 / 40
// стр.", and 30 codes add " · кодов 30".
std::string pdf_progress_text(int done, int total, const std::string& mode, long long codes) {
    std::string line = n(done) + " / " + n(total) + " стр.";
    if (!mode.empty()) line += " · " + mode;
    if (codes > 0) line += " · кодов " + n(codes);
    return line;
}

// File 2 of 5 at page 12 of 40 with 300 codes gives "Файл 2 из 5 · 12/40 стр. · всего кодов 300";
// the last part is absent while the count is zero.
std::string folder_progress_text(int file_index, int file_count, int done, int total, long long codes) {
    std::string line = "Файл " + n(file_index) + " из " + n(file_count) + " · " + n(done) + "/" + n(total) + " стр.";
    if (codes > 0) line += " · всего кодов " + n(codes);
    return line;
}

std::string comparison_progress_text(std::size_t files) {
    return "Сравнение " + count(static_cast<long long>(files), nouns::FILE_OF) + "…";
}

}  // namespace orvalis::runs

#include "runs/result_lines.hpp"

#include <filesystem>

namespace orvalis::runs {
namespace {

std::string n(long long value) { return std::to_string(value); }

std::vector<ResultLine> duplicate_figures(const analysis::AnalyzerStats& s) {
    return {{LineRole::Detail, "⚠️ Дублей: " + n(s.duplicate_codes) + " (" + n(s.duplicate_occurrences) + " повторений)"}};
}

// The one failure that ended a window's run, if any.
const FileResult* failed_file(const ExtractionSummary& s) {
    for (const auto& f : s.files)
        if (f.failure) return &f;
    return nullptr;
}

}  // namespace

std::vector<ResultLine> file_lines(const FileResult& file) {
    std::vector<ResultLine> lines;
    if (file.failure) {
        lines.push_back({LineRole::Error, "[ERROR] " + file.pdf + ": " + *file.failure});
    } else if (!file.csv_path.empty()) {
        lines.push_back({LineRole::Detail, "[SAVED] CSV сохранен: " + file.csv_path});
    } else if (file.code_count == 0) {
        lines.push_back({LineRole::Warning, "⚠ DataMatrix коды не найдены: " + file.pdf});
    }
    if (!file.damaged_pages_notice.empty())
        lines.push_back({LineRole::Warning, file.pdf + ": " + file.damaged_pages_notice});
    return lines;
}

ResultLine short_pages_file_line(const FileResult& file) {
    const std::string notice = !file.short_pages_notice.empty()
                                   ? file.short_pages_notice
                                   : "⚠️ На " + n(static_cast<long long>(file.short_page_marks.size())) +
                                         " стр. распознано меньше ожидаемого.";
    return {LineRole::Notice, std::filesystem::path(file.pdf).filename().string() + ": " + notice};
}

namespace {

std::vector<ResultLine> headline_lines(const ExtractionSummary& s, Face face) {
    const bool window = face == Face::Window;
    if (s.no_pdfs()) return no_pdfs_lines(s.path, face);

    if (s.kind == RunKind::Pdf) {
        if (s.files.empty()) return {};
        const FileResult& f = s.files.front();
        if (window) {
            if (f.failure) return {run_failure_line(*f.failure)};
            if (f.code_count == 0) return {{LineRole::Warning, "⚠ DataMatrix коды не найдены.", true}};
        } else if (f.failure || f.code_count == 0) {
            return {};  // said by file_lines
        }
        std::vector<ResultLine> lines = {{LineRole::Success, "✓ Найдено " + n(s.stats.unique_codes) + " уникальных кодов", true}};
        for (auto& l : duplicate_figures(s.stats)) lines.push_back(std::move(l));
        if (!f.short_pages_notice.empty()) lines.push_back({LineRole::Notice, f.short_pages_notice});
        return lines;
    }

    if (window)
        if (const FileResult* f = failed_file(s)) return {run_failure_line(*f->failure)};
    if (s.files_with_codes() == 0)
        return {{LineRole::Warning,
                 window ? "⚠ Коды не найдены ни в одном файле." : "⚠ Коды не найдены ни в одном файле: " + s.path, true}};
    std::string headline = "✓ Найдено " + n(s.total_codes()) + " кодов в " + n(s.files_with_codes()) + " файлах";
    if (window) return {{LineRole::Success, headline}};
    std::vector<ResultLine> lines = {{LineRole::Success, headline + " (" + s.path + ")"}};
    for (auto& l : duplicate_figures(s.stats)) lines.push_back(std::move(l));
    return lines;
}

// The window names every file with pages that could not be read whole; the
// terminal did so with each file's lines.
std::vector<ResultLine> with_damage(std::vector<ResultLine> lines, const ExtractionSummary& s, Face face) {
    if (face != Face::Window) return lines;
    for (const auto& f : s.files) {
        if (f.damaged_pages_notice.empty()) continue;
        lines.push_back({LineRole::Warning, s.kind == RunKind::Pdf
                                                ? f.damaged_pages_notice
                                                : std::filesystem::path(f.pdf).filename().string() + ": " +
                                                      f.damaged_pages_notice});
    }
    return lines;
}

}  // namespace

std::vector<ResultLine> summary_lines(const ExtractionSummary& s, Face face) {
    return with_damage(headline_lines(s, face), s, face);
}

ResultLine folder_progress_line(int files_with_codes, long long codes) {
    return {LineRole::Progress, "⏳ Обработано " + n(files_with_codes) + " файлов, найдено " + n(codes) + " кодов"};
}

std::vector<ResultLine> comparison_lines(const ComparisonSummary& summary) {
    if (summary.too_few_files()) return too_few_files_lines();
    const auto& s = summary.result.stats;
    return {{LineRole::Success, "✓ Анализ завершен: " + n(s.files_loaded) + " файлов, " + n(s.cross_file_duplicates) +
                                    " дублей между файлами"},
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
    return {LineRole::Detail,
            "\nИтого: CSV записано " + n(csv_written) + ", кодов " + n(codes) + ", ошибок " + n(failures)};
}

ResultLine interrupted_line() {
    return {LineRole::Error,
            "⛔ Прервано (Ctrl+C): обработка не завершена, CSV содержат только коды, найденные до остановки."};
}

std::string pdf_progress_text(int done, int total, const std::string& mode, long long codes) {
    std::string line = n(done) + " / " + n(total) + " стр.";
    if (!mode.empty()) line += " · " + mode;
    if (codes > 0) line += " · кодов " + n(codes);
    return line;
}

std::string folder_progress_text(int file_index, int file_count, int done, int total, long long codes) {
    std::string line = "Файл " + n(file_index) + " из " + n(file_count) + " · " + n(done) + "/" + n(total) + " стр.";
    if (codes > 0) line += " · всего кодов " + n(codes);
    return line;
}

std::string comparison_progress_text(std::size_t files) {
    return "Сравнение " + std::to_string(files) + " файлов…";
}

}  // namespace orvalis::runs

// orvalis-cli compare: codes that occur in more than one of several code files.
#include <filesystem>
#include <iostream>

#include "analysis/comparison.hpp"
#include "cli/commands.hpp"

namespace orvalis::cli {

int run_compare(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    for (const auto& a : args)
        if (a != "--") paths.push_back(a);
    if (paths.size() < 2) {
        std::cout << "Нужно выбрать минимум 2 файла." << std::endl;
        return 2;
    }
    const auto result = analysis::compare_code_files(paths);
    const auto& s = result.stats;
    std::cout << "✓ Анализ завершен: " << s.files_loaded << " файлов, " << s.cross_file_duplicates
              << " дублей между файлами\n"
              << "Всего кодов: " << s.total_codes << "\n"
              << "Уникальных: " << s.unique_codes << "\n"
              << "Дубли между файлами: " << s.cross_file_duplicates << "\n"
              << "Процент дублей: " << s.duplicate_rate << std::endl;
    if (!result.report_path.empty()) {
        std::cout << "Файл отчета: " << std::filesystem::path(result.report_path).filename().string() << "\n"
                  << "[CSV] Отчет сохранен: " << result.report_path << std::endl;
    }
    return result.unreadable > 0 || result.report_path.empty() ? 2 : 0;
}

}  // namespace orvalis::cli

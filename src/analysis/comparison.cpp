#include "analysis/comparison.hpp"

#include <filesystem>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/time_stamp.hpp"

namespace orvalis::analysis {
namespace fs = std::filesystem;

ComparisonResult compare_code_files(const std::vector<std::string>& paths) {
    ComparisonResult result;
    DuplicatesChecker checker;
    for (const auto& path : paths) {
        const std::string name = fs::path(path).filename().string();
        const long n = checker.load_csv(path);
        if (!checker.codes_by_file.contains(name)) ++result.unreadable;
        common::diag("CSV", "Загружен: " + name + " (" + std::to_string(n) + " кодов)");
    }
    checker.find_cross_file_duplicates();
    result.stats = checker.get_stats();

    const fs::path folder = paths.empty() ? fs::path(".") : fs::path(paths.front()).parent_path();
    const std::string stem = "duplicates_report_" + common::local_time_stamp();
    try {
        result.report_path = common::write_new_file(checker.report_text(), [&](int k) {
                                 return folder / (stem + (k == 0 ? "" : "_" + std::to_string(k + 1)) + ".csv");
                             }).string();
    } catch (const std::exception& e) {
        common::diag("ERROR", std::string("Ошибка при экспорте: ") + e.what());
    }
    return result;
}

}  // namespace orvalis::analysis

/*
 * Gathers the distinct codes of each loaded file, inverts them into a code-to-files index, and
 * derives the report and the statistics from that index. Loading only fills `codes_by_file`; the
 * shared codes and the union size are computed later by find_cross_file_duplicates, which
 * get_stats runs each time. Read and write failures end here as a diagnostic line and a 0 or empty
 * result.
 */
#include "analysis/duplicates_checker.hpp"

#include <filesystem>
#include <stdexcept>
#include <unordered_map>

#include "analysis/analytics.hpp"
#include "analysis/csv.hpp"
#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/utf8.hpp"

namespace orvalis::analysis {

long DuplicatesChecker::load_csv(const std::string& csv_path, const std::string& file_name) {
    std::unordered_set<std::string> codes;
    try {
        const std::string text = common::read_regular_file(csv_path, MAX_CODE_LINE_BYTES);
        if (!common::is_valid_utf8(text)) throw std::runtime_error("файл не в кодировке UTF-8");
        const auto fields = code_file_entries(text);
        codes.reserve(fields.size());
        for (const auto& first : fields) {
            // The set drops repeats within one file, so a code listed twice in the same file does
            // not count as shared.
            std::string code = common::trim(first);
            if (!code.empty()) codes.insert(std::move(code));
        }
    } catch (const std::exception& e) {
        common::diag(common::Tag::Error, "Ошибка при загрузке " + csv_path + ": " + e.what());
        return 0;
    }
    const std::string name = file_name.empty() ? std::filesystem::path(csv_path).filename().string() : file_name;
    // Reached only after a complete read, so a failed load leaves an earlier entry of this name
    // untouched. A readable file without codes is still stored and also returns 0.
    auto& slot = codes_by_file[name];
    slot = std::move(codes);
    return static_cast<long>(slot.size());
}

const std::map<std::string, std::vector<std::string>>& DuplicatesChecker::find_cross_file_duplicates() {
    cross_file_duplicates.clear();
    // Count the files holding each code; only the shared codes get their list
    // of names, in load order.
    std::unordered_map<std::string_view, int> holders;
    std::size_t total = 0;
    for (const auto& entry : codes_by_file) total += entry.second.size();
    holders.reserve(total);
    // The keys are views into the strings of `codes_by_file`, so those sets must not change while
    // `holders` is in use. Each file adds at most one per code: {x, y} and {y, z} give x=1, y=2,
    // z=1.
    for (const auto& entry : codes_by_file)
        for (const auto& code : entry.second) ++holders[code];
    for (const auto& [code, n] : holders) {
        if (n < 2) continue;
        const std::string key(code);
        auto& names = cross_file_duplicates[key];
        for (const auto& [name, codes] : codes_by_file)
            if (codes.count(key)) names.push_back(name);
    }
    // Codes held by a single file count here too: 3 in the example above, with 1 shared.
    union_size_ = static_cast<long>(holders.size());
    return cross_file_duplicates;
}

std::string DuplicatesChecker::report_text() {
    // A non-empty result is reused as it stands; only an empty one is computed here.
    if (cross_file_duplicates.empty()) find_cross_file_duplicates();
    std::string text = csv_row({"Код", "Найден в файлах"});
    for (const auto& [code, names] : cross_file_duplicates) {
        std::string joined;
        for (std::size_t i = 0; i < names.size(); ++i) joined += (i ? " | " : "") + names[i];
        text += csv_row({code, joined});
    }
    return text;
}

std::string DuplicatesChecker::export_cross_duplicates(const std::string& output_path) {
    try {
        common::write_file_atomic(output_path, report_text());
        return output_path;
    } catch (const std::exception& e) {
        common::diag(common::Tag::Error, std::string("Ошибка при экспорте: ") + e.what());
        return {};
    }
}

CheckerStats DuplicatesChecker::get_stats() {
    find_cross_file_duplicates();
    CheckerStats s;
    s.files_loaded = static_cast<long>(codes_by_file.size());
    for (const auto& entry : codes_by_file) s.total_codes += static_cast<long>(entry.second.size());
    s.unique_codes = union_size_;
    s.cross_file_duplicates = static_cast<long>(cross_file_duplicates.size());
    // The share is of distinct codes, not of the per-file total: 1 shared of 3 gives 33.3. The
    // test avoids dividing by zero when nothing is loaded.
    s.duplicate_rate = s.unique_codes > 0
                           ? percent_text(static_cast<double>(s.cross_file_duplicates) / s.unique_codes * 100)
                           : percent_text(0);
    return s;
}

}  // namespace orvalis::analysis

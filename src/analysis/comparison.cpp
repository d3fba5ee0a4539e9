/*
 * Compares several code files, finds the codes they share and writes a report beside the first
 * file that could be read. FileIdentities first settles which paths mean the same file, and
 * names_of uses that to give different files different short names. compare_code_files then loads
 * each file once into a DuplicatesChecker under its short name, runs the cross-file search, and
 * takes the statistics and the report text from the checker. Problems with single files or with
 * the report are logged and recorded in the result, and the rest of the comparison goes on.
 */
#include "analysis/comparison.hpp"

#include <algorithm>
#include <filesystem>
#include <optional>

#include "common/diagnostics.hpp"
#include "common/files.hpp"
#include "common/time_stamp.hpp"

namespace orvalis::analysis {
namespace fs = std::filesystem;
namespace {

// Paths as the files they name: absolute and without "." and "..", with
// what is needed to tell two names of one file (a link, another spelling).
class FileIdentities {
public:
    // Nothing here throws for a bad path: if it cannot be made absolute it is kept as given, and a
    // file whose size cannot be read gets -1. Both vectors stay parallel to paths, so an index
    // means the same file throughout.
    explicit FileIdentities(const std::vector<std::string>& paths) {
        for (const auto& p : paths) {
            std::error_code ec;
            fs::path full = fs::absolute(p, ec);
            full_.push_back((ec ? fs::path(p) : full).lexically_normal());
            const auto size = fs::file_size(p, ec);
            sizes_.push_back(ec ? -1 : static_cast<long long>(size));
        }
    }
    const fs::path& full(std::size_t i) const { return full_[i]; }
    bool same(std::size_t i, std::size_t j) const {
        if (i == j || full_[i] == full_[j]) return true;
        // Two names of one file must show the same size, so unequal sizes settle the matter
        // without asking the file system again. With the size unknown, only equal normalised paths
        // count as the same file.
        if (sizes_[i] < 0 || sizes_[i] != sizes_[j]) return false;
        std::error_code ec;
        return fs::equivalent(full_[i], full_[j], ec) && !ec;
    }

private:
    std::vector<fs::path> full_;
    std::vector<long long> sizes_;
};

// Whether `a` and `b` end with the same `k` elements.
bool same_tail(const std::vector<fs::path>& a, const std::vector<fs::path>& b, std::size_t k) {
    // The size tests must come first: with k larger than a vector, end() - k would point before
    // its beginning.
    return a.size() >= k && b.size() >= k && std::equal(a.end() - static_cast<std::ptrdiff_t>(k), a.end(),
                                                         b.end() - static_cast<std::ptrdiff_t>(k));
}

// Gives each path the shortest tail that no different file shares, always at least the file name.
// For /x/a/codes.csv and /x/b/codes.csv one element clashes and two do not, giving a/codes.csv and
// b/codes.csv. Two spellings of one file do not count as a clash, so they may end up with the same
// name.
std::vector<std::string> names_of(const FileIdentities& ids, std::size_t count) {
    std::vector<std::vector<fs::path>> parts(count);
    for (std::size_t i = 0; i < count; ++i) parts[i].assign(ids.full(i).begin(), ids.full(i).end());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        const auto& mine = parts[i];
        std::size_t k = 1;
        const auto clashes = [&](std::size_t tail) {
            for (std::size_t j = 0; j < count; ++j)
                if (!ids.same(i, j) && same_tail(mine, parts[j], tail)) return true;
            return false;
        };
        while (k < mine.size() && clashes(k)) ++k;
        fs::path name;
        // The min covers a path with no elements at all, where k is still 1 and the subtraction
        // would wrap around; the name is then empty.
        for (std::size_t e = mine.size() - std::min(k, mine.size()); e < mine.size(); ++e) name /= mine[e];
        names.push_back(name.string());
    }
    return names;
}

}  // namespace

// Returns one name per path, at the same index. It looks at the files on disk, so the result can
// depend on links and sizes as well as on the text of the paths.
std::vector<std::string> display_names(const std::vector<std::string>& paths) {
    return names_of(FileIdentities(paths), paths.size());
}

ComparisonResult compare_code_files(const std::vector<std::string>& paths) {
    ComparisonResult result;
    DuplicatesChecker checker;
    const FileIdentities ids(paths);
    const auto names = names_of(ids, paths.size());
    std::optional<std::size_t> first_read;  // the report goes beside it
    for (std::size_t i = 0; i < paths.size(); ++i) {
        bool repeated = false;
        // Compared with every earlier path, including those refused, so an unreadable file given
        // twice is counted as unreadable once.
        for (std::size_t j = 0; j < i && !repeated; ++j) repeated = ids.same(i, j);
        if (repeated) {  // compared with itself it would share every code
            common::diag(common::Tag::Warn, "Файл указан повторно и учтён один раз: " + paths[i]);
            continue;
        }
        const long n = checker.load_csv(paths[i], names[i]);
        // A file refused (its reason said by the loader) is not loaded, and
        // its folder (/dev for /dev/zero) is no place for the report.
        if (!checker.codes_by_file.contains(names[i])) {
            ++result.unreadable;
            continue;
        }
        if (!first_read) first_read = i;
        common::diag(common::Tag::Csv, "Загружен: " + names[i] + " (" + std::to_string(n) + " кодов)");
    }
    // Runs once, after the last file is loaded and before the statistics and the report text are
    // taken.
    checker.find_cross_file_duplicates();
    result.stats = checker.get_stats();

    if (!first_read) {
        result.report_error = "не прочитан ни один файл";
        common::diag(common::Tag::Error, "Отчет не создан: " + result.report_error);
        return result;
    }
    // For a bare file name the parent is empty, and the report then goes to the working directory.
    const fs::path folder = fs::path(paths[*first_read]).parent_path();
    // The stamp is taken once, so each name tried below has the same stem: k = 0 adds nothing, k =
    // 1 adds "_2", k = 2 adds "_3".
    const std::string stem = "duplicates_report_" + common::local_time_stamp();
    try {
        result.report_path = common::write_new_file(checker.report_text(), [&](int k) {
                                 return folder / (stem + (k == 0 ? "" : "_" + std::to_string(k + 1)) + ".csv");
                             }).string();
    } catch (const std::exception& e) {
        // A report that cannot be written does not undo the comparison: the statistics set above
        // are still returned, along with the reason.
        result.report_error = e.what();
        common::diag(common::Tag::Error, std::string("Ошибка при экспорте: ") + e.what());
    }
    return result;
}

}  // namespace orvalis::analysis

#include "runs/run_plan.hpp"

#include <algorithm>
#include <filesystem>

#include "recognition/codes_csv.hpp"

namespace orvalis::runs {
namespace fs = std::filesystem;

bool has_pdf_suffix(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    if (dot == std::string::npos || name.size() - dot != 4) return false;
    std::string suffix = name.substr(dot + 1);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return suffix == "pdf";
}

namespace {

// The path made absolute and clean ("a/./b/" → "/…/a/b"), as the window shows it.
fs::path absolute_clean(const std::string& given) {
    std::error_code ec;
    fs::path p = fs::absolute(fs::path(given), ec);
    if (ec) p = fs::path(given);
    p = p.lexically_normal();
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

PlannedRun plan_folder_run(std::string folder) {
    PlannedRun run{RunKind::Folder, std::move(folder), {}};
    run.pdfs = recognition::get_pdf_files_in_folder(run.path);
    return run;
}

int RunPlan::pdf_count() const {
    int n = 0;
    for (const auto& r : runs) n += static_cast<int>(r.pdfs.size());
    return n;
}

RunPlan plan_runs(const std::vector<std::string>& paths) {
    RunPlan plan;
    for (const auto& path : paths) {
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            plan.runs.push_back(plan_folder_run(path));
        } else if (fs::exists(path, ec)) {
            plan.runs.push_back({RunKind::Pdf, path, {path}});
        } else {
            plan.refused.push_back({path, "путь не найден"});
        }
    }
    return plan;
}

std::optional<PlannedRun> plan_window_run(const std::vector<std::string>& paths) {
    std::optional<fs::path> folder;
    std::vector<std::string> pdfs;
    for (const auto& given : paths) {
        const fs::path path = absolute_clean(given);
        std::error_code ec;
        if (fs::is_directory(path, ec)) folder = path;
        if (fs::is_regular_file(path, ec) && has_pdf_suffix(path)) pdfs.push_back(path.string());
    }
    if (folder) return plan_folder_run(folder->string());
    if (pdfs.empty()) return std::nullopt;
    if (pdfs.size() == 1) return PlannedRun{RunKind::Pdf, pdfs.front(), pdfs};
    std::sort(pdfs.begin(), pdfs.end());
    return PlannedRun{RunKind::Folder, fs::path(pdfs.front()).parent_path().string(), std::move(pdfs)};
}

ExtractionSummary run_planned(const PlannedRun& planned, const RunSettings& settings, RunObserver& observer,
                              const StopToken& stop, common::DiagnosticsSink& sink) {
    if (planned.kind == RunKind::Pdf) return PdfRun(planned.path, settings).run(observer, stop, sink);
    return FolderRun(planned.path, planned.pdfs, settings).run(observer, stop, sink);
}

}  // namespace orvalis::runs

/*
 * Turns the paths a user gave into runs and starts them. plan_runs gives each path a run of its
 * own, while plan_window_run folds everything it was handed into at most one. Both list a folder
 * through plan_folder_run, so the PDFs are fixed when the plan is made, and run_planned hands that
 * same list to FolderRun. A path that fits no run is collected with its reason instead of raising
 * an error.
 */
#include "runs/run_plan.hpp"

#include <algorithm>
#include <filesystem>
#include <unordered_set>

#include "recognition/codes_csv.hpp"

namespace orvalis::runs {
namespace fs = std::filesystem;

bool has_pdf_suffix(const fs::path& path) {
    const std::string name = path.filename().string();
    const auto dot = name.rfind('.');
    // The dot and three letters make 4: "a.PDF" has size 5 with its dot at 1, and 5 - 1 = 4
    // passes, while "a.pdfx" gives 5 and is refused.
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
    // A trailing slash survives normalising as an empty file name, so "/a/b/" becomes "/a/b" here;
    // a bare root such as "/" has no relative part and stays as it is.
    if (!p.has_filename() && p.has_relative_path()) p = p.parent_path();
    return p;
}

}  // namespace

PlannedRun plan_folder_run(std::string folder) {
    PlannedRun run{RunKind::Folder, std::move(folder), {}};
    // Lists from run.path because `folder` has been moved from.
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

WindowPlan plan_window_run(const std::vector<std::string>& paths) {
    WindowPlan plan;
    std::vector<PlannedRun> parts;
    for (const auto& given : paths) {
        const fs::path path = absolute_clean(given);
        std::error_code ec;
        if (fs::is_directory(path, ec)) {
            parts.push_back(plan_folder_run(path.string()));
        } else if (fs::is_regular_file(path, ec) && has_pdf_suffix(path)) {
            parts.push_back({RunKind::Pdf, path.string(), {path.string()}});
        } else {
            plan.refused.push_back({path.string(), fs::exists(path, ec) ? "не PDF и не папка" : "путь не найден"});
        }
    }
    // Refused paths do not count here: one PDF dropped with a text file is still a Pdf run.
    if (parts.size() == 1) {
        plan.run = parts.front();
        return plan;
    }
    PlannedRun run{RunKind::Folder, {}, {}};
    std::unordered_set<std::string> seen;
    for (const PlannedRun& part : parts) {
        if (part.kind == RunKind::Folder && run.path.empty()) run.path = part.path;
        if (part.kind == RunKind::Folder && part.pdfs.empty()) plan.refused.push_back({part.path, "в папке нет PDF файлов"});
        for (const std::string& pdf : part.pdfs) {
            // Paths are compared as text, and the first occurrence sets the place.
            if (seen.insert(pdf).second) run.pdfs.push_back(pdf);
        }
    }
    if (run.pdfs.empty()) return plan;
    if (run.path.empty()) run.path = fs::path(run.pdfs.front()).parent_path().string();
    plan.run = std::move(run);
    return plan;
}

ExtractionSummary run_planned(const PlannedRun& planned, const RunSettings& settings, RunObserver& observer,
                              const StopToken& stop, common::DiagnosticsSink& sink) {
    if (planned.kind == RunKind::Pdf) return PdfRun(planned.path, settings).run(observer, stop, sink);
    return FolderRun(planned.path, planned.pdfs, settings).run(observer, stop, sink);
}

}  // namespace orvalis::runs

// What a run is made of, decided from the paths a user gave: the command-line
// tool's arguments, or what was dropped on the window (or handed to it by a
// later start). Both programs plan here and start the plan with run_planned.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/diagnostics.hpp"
#include "runs/runs.hpp"

namespace orvalis::runs {

struct PlannedRun {
    RunKind kind = RunKind::Pdf;
    std::string path;               // the PDF, or the folder the run is named after
    std::vector<std::string> pdfs;  // the PDFs it reads, in order (a Pdf run: its one PDF)
};

// "pdf" in any case after the last dot of the file's name.
bool has_pdf_suffix(const std::filesystem::path& path);

// A path given that no run can be made of, and why.
struct RefusedPath {
    std::string path;
    std::string reason;
};

struct RunPlan {
    std::vector<PlannedRun> runs;
    std::vector<RefusedPath> refused;
    int pdf_count() const;  // PDFs of every run
};

// The command-line tool's paths, each on its own: a folder is a Folder run
// over the PDFs directly inside it, any other existing path a Pdf run (a
// file that is no PDF then fails with its reason), a missing one is refused.
RunPlan plan_runs(const std::vector<std::string>& paths);

// A chosen folder: a Folder run over the PDFs directly inside it (none when
// it has none or is no folder).
PlannedRun plan_folder_run(std::string folder);

// What was handed to the window (dropped, opened with it, handed over by a
// later start): one folder alone is a Folder run over it (one without PDFs
// too: its summary says so); one PDF alone a Pdf run; anything more one
// Folder run over every PDF among them — each folder's in name order, in
// the order the paths were handed, each PDF once — named after the first
// folder (else the first PDF's folder). Every path that adds nothing is
// named with its reason; no PDF at all gives no run.
struct WindowPlan {
    std::optional<PlannedRun> run;
    std::vector<RefusedPath> refused;
};
WindowPlan plan_window_run(const std::vector<std::string>& paths);

// Starts the planned run.
ExtractionSummary run_planned(const PlannedRun& planned, const RunSettings& settings, RunObserver& observer,
                              const StopToken& stop, common::DiagnosticsSink& sink);

}  // namespace orvalis::runs

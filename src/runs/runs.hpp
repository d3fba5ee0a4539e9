// One run of each kind the program offers — a PDF, a folder of PDFs, a
// comparison of code files. A run owns its analyzer, reports progress through
// an observer and its tagged lines through a diagnostics sink, honours a stop
// request, and ends with a typed summary that the command-line tool and the
// window both render (see result_lines.hpp).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analysis/analytics.hpp"
#include "analysis/comparison.hpp"
#include "common/diagnostics.hpp"
#include "recognition/engine.hpp"
#include "recognition/extraction.hpp"
#include "recognition/page_marks.hpp"
#include "runs/stop_token.hpp"

namespace orvalis::runs {

// What a run needs from the program that starts it.
struct RunSettings {
    int jobs = 0;  // page workers (0: one per hardware thread)
    // Extraction of a folder ends at the first file that cannot be read (the
    // window) or goes on with the next one (the command-line tool).
    bool folder_stops_at_failure = true;
};

// One page done, in page order.
struct PageProgress {
    int file_index = 1;          // from 1
    int file_count = 1;
    std::string file;            // the PDF's path
    int done = 0, total = 0;     // pages
    std::string mode;            // the recognition mode's display name ("" before it is known)
    int codes_in_file = 0;
    long long codes_before = 0;  // codes of the run's earlier files
};

// What became of one PDF.
struct FileResult {
    std::string pdf;
    int index = 1, count = 1;                 // its place in the run
    std::optional<int> page_count;            // pages, once the document was opened
    int pages_read = 0;                       // pages read, from the first on
    std::vector<std::string> codes;           // in page order, repeats kept; dropped once the file is done
    std::size_t code_count = 0;               // how many codes were read
    std::string csv_path;                     // "" when no CSV was written
    std::optional<std::string> failure;       // the reason the file could not be read or saved
    std::string mode;                         // recognition mode's display name
    std::string short_pages_notice;           // "" when every page gave the expected count
    std::string damaged_pages_notice;         // "" when every page could be read whole
    int damaged_pages = 0;                    // pages MuPDF could not read whole
    std::vector<recognition::PageMarks> short_page_marks;  // of each page that stayed short, in page order
    bool stopped = false;                     // a stop request ended it before its last page

    // Its codes are not all of the document's (stopped, or pages not read
    // whole): the CSV is written under a name that says so.
    bool partial() const { return stopped || damaged_pages > 0; }
};

class RunObserver {
public:
    virtual ~RunObserver() = default;
    // Each is called on the run's thread.
    virtual void file_started(int /*index*/, int /*count*/, const std::string& /*pdf*/) {}
    virtual void page_done(const PageProgress&) {}
    // `results` holds every code counted so far (a snapshot the run no longer changes).
    virtual void file_done(const FileResult&, const std::shared_ptr<const analysis::CodeAnalyzer>& /*results*/) {}
};

enum class RunKind { Pdf, Folder };

struct ExtractionSummary {
    RunKind kind = RunKind::Pdf;
    std::string path;                          // the PDF, or the folder
    std::vector<FileResult> files;             // every file the run began, in order
    int file_count = 0;                        // PDFs the run was given
    std::shared_ptr<const analysis::CodeAnalyzer> results;  // null when no file gave codes
    analysis::AnalyzerStats stats;
    std::string duplicates_report;             // written for a single PDF with duplicates
    bool stopped = false;                      // a stop request ended it before the last page of its last file

    int files_with_codes() const;
    long long total_codes() const;              // every code read, repeats included
    int csv_written() const;
    int failures() const;
    int damaged_files() const;                  // files with pages MuPDF could not read whole
    int files_read_whole() const;               // files read to their last page, with or without codes
    bool no_pdfs() const { return kind == RunKind::Folder && file_count == 0; }
};

// One PDF: codes, CSV beside it, duplicates counted and reported.
class PdfRun {
public:
    PdfRun(std::string pdf, RunSettings settings = {});
    ExtractionSummary run(RunObserver& observer, const StopToken& stop, common::DiagnosticsSink& sink);

private:
    std::string pdf_;
    RunSettings settings_;
};

// A list of PDFs (those of a folder, see run_plan.hpp) under one label: a
// CSV beside each one that gives codes, all codes counted in one analyzer
// with their file's name as source.
class FolderRun {
public:
    FolderRun(std::string label, std::vector<std::string> pdfs, RunSettings settings = {});
    ExtractionSummary run(RunObserver& observer, const StopToken& stop, common::DiagnosticsSink& sink);

private:
    std::string folder_;
    std::vector<std::string> pdfs_;
    RunSettings settings_;
};

struct ComparisonSummary {
    std::vector<std::string> files;
    analysis::ComparisonResult result;
    bool too_few_files() const { return files.size() < 2; }
};

// Codes that occur in more than one of several code files, with the report
// beside the first file.
class ComparisonRun {
public:
    explicit ComparisonRun(std::vector<std::string> files);
    ComparisonSummary run(common::DiagnosticsSink& sink);

private:
    std::vector<std::string> files_;
};

}  // namespace orvalis::runs

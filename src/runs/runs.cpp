/*
 * Carries out the runs and makes the counts their summaries give. PdfRun and FolderRun take each
 * PDF through read_file and then save_csv; both helpers turn a std::exception into the file's
 * failure, so a bad PDF does not throw out of the run. A set csv_path marks a file as having given
 * codes: without it the file adds nothing to the totals or to the results handed out. The observer
 * sees each FileResult with its codes still in it; they are dropped before the result joins the
 * summary.
 */
#include "runs/runs.hpp"

#include <filesystem>

#include "recognition/codes_csv.hpp"
#include "runs/result_lines.hpp"

namespace orvalis::runs {
namespace fs = std::filesystem;

int ExtractionSummary::files_with_codes() const {
    int k = 0;
    // Codes that were read but could not be saved leave csv_path empty, so such a file does not
    // count.
    for (const auto& f : files) k += !f.csv_path.empty();
    return k;
}

// Adds code_count rather than codes.size(), since the runs empty `codes` before storing the file.
long long ExtractionSummary::total_codes() const {
    long long k = 0;
    for (const auto& f : files)
        if (!f.csv_path.empty()) k += static_cast<long long>(f.code_count);
    return k;
}

int ExtractionSummary::csv_written() const { return files_with_codes(); }

int ExtractionSummary::failures() const {
    int k = 0;
    for (const auto& f : files) k += f.failure.has_value();
    return k;
}

int ExtractionSummary::files_read_whole() const {
    int k = 0;
    // A file with damaged pages still counts; one whose CSV could not be written does not, as that
    // sets its failure too.
    for (const auto& f : files) k += !f.stopped && !f.failure;
    return k;
}

int ExtractionSummary::damaged_files() const {
    int k = 0;
    for (const auto& f : files) k += f.damaged_pages > 0;
    return k;
}

namespace {

// Reads one PDF's codes; the outcome's codes, pages, mode and notice are set,
// nothing is written yet.
FileResult read_file(const std::string& pdf, int index, int count, long long codes_before, const RunSettings& settings,
                     RunObserver& observer, const StopToken& stop) {
    FileResult f;
    f.pdf = pdf;
    f.index = index;
    f.count = count;
    observer.file_started(index, count, pdf);
    const auto progress = [&](int done, int total, const std::string& mode, int codes) {
        f.mode = mode;
        observer.page_done({index, count, pdf, done, total, mode, codes, codes_before});
    };
    try {
        auto outcome = recognition::extract_codes_from_pdf(pdf, progress, &stop.flag(), settings.jobs);
        f.stopped = outcome.stopped;
        f.pages_read = outcome.pages_read;
        f.page_count = outcome.page_count;
        if (outcome.page_count == 0) f.failure = "в PDF нет ни одной страницы";
        f.short_pages_notice = recognition::short_pages_notice(outcome);
        f.damaged_pages_notice = recognition::damaged_pages_notice(outcome);
        f.damaged_pages = static_cast<int>(outcome.damaged_pages.size());
        // Moved out only after the notices above were made, as they are given the whole outcome.
        f.short_page_marks = std::move(outcome.short_page_marks);
        f.codes = std::move(outcome.codes);
        f.code_count = f.codes.size();
    } catch (const std::exception& e) {
        f.failure = e.what();
    }
    return f;
}

// Writes the codes CSV beside the PDF; a failure to write becomes the file's failure.
// Writes the file's codes CSV and says so ("[SAVED] CSV сохранен: {path}"),
// in the window's log and on the terminal alike.
void save_csv(FileResult& f) {
    if (f.failure || f.codes.empty()) return;
    try {
        f.csv_path = recognition::save_codes_to_csv(f.pdf, f.codes, f.partial());
    } catch (const std::exception& e) {
        f.failure = e.what();
        return;
    }
    common::diag(common::Tag::Saved, "CSV сохранен: " + f.csv_path);
}

}  // namespace

PdfRun::PdfRun(std::string pdf, RunSettings settings) : pdf_(std::move(pdf)), settings_(settings) {}

ExtractionSummary PdfRun::run(RunObserver& observer, const StopToken& stop, common::DiagnosticsSink& sink) {
    const common::ScopedDiagnostics scope(sink);
    ExtractionSummary s;
    s.kind = RunKind::Pdf;
    s.path = pdf_;
    s.file_count = 1;
    sink.write_line({}, {});
    sink.write(common::Tag::Pdf, "Обработка: " + pdf_);

    FileResult f = read_file(pdf_, 1, 1, 0, settings_, observer, stop);
    auto analyzer = std::make_shared<analysis::CodeAnalyzer>();
    // Counted before the CSV is written, so the stats stay filled even if saving fails; `results`
    // is then left null.
    if (!f.failure && !f.codes.empty()) {
        analyzer->add_batch(f.codes);
        analyzer->check_new_codes();
        s.stats = analyzer->get_stats();
        sink.write(common::Tag::Info, "Кодов: " + std::to_string(s.stats.unique_codes) + ", дублей: " +
                                    std::to_string(s.stats.duplicate_codes));
        save_csv(f);
    }
    observer.file_done(f, f.csv_path.empty() ? nullptr : analyzer);
    if (!f.csv_path.empty()) {
        s.results = analyzer;
        if (!analyzer->duplicates.empty()) {
            // The report's path is derived from the CSV's, so this has to follow save_csv; an
            // empty return leaves duplicates_report empty.
            const std::string report = analyzer->export_duplicates_report(analysis::duplicates_report_path(f.csv_path));
            if (!report.empty()) {
                s.duplicates_report = report;
                sink.write(common::Tag::Info, "Отчет о дублях: " + report);
            }
        }
    }
    s.stopped = f.stopped;
    f.codes = {};  // the analyzer and the CSV hold them now
    s.files.push_back(std::move(f));
    return s;
}

FolderRun::FolderRun(std::string label, std::vector<std::string> pdfs, RunSettings settings)
    : folder_(std::move(label)), pdfs_(std::move(pdfs)), settings_(settings) {}

ExtractionSummary FolderRun::run(RunObserver& observer, const StopToken& stop, common::DiagnosticsSink& sink) {
    const common::ScopedDiagnostics scope(sink);
    ExtractionSummary s;
    s.kind = RunKind::Folder;
    s.path = folder_;
    const std::vector<std::string>& pdfs = pdfs_;
    s.file_count = static_cast<int>(pdfs.size());

    // Each file's codes go into a fresh copy, so the snapshot handed out
    // after the previous file is never changed under its readers.
    std::shared_ptr<analysis::CodeAnalyzer> analyzer;
    long long codes_so_far = 0;
    const int count = s.file_count;
    for (int i = 1; i <= count; ++i) {
        // Asked before each file: a stop seen ahead of file 3 of 5 says 3/5, and that file gets no
        // entry in `files`.
        if (stop.requested()) {
            sink.write(common::Tag::Stop, stopped_at_file_text(i, count));
            s.stopped = true;
            break;
        }
        const std::string& pdf = pdfs[static_cast<std::size_t>(i - 1)];
        const std::string name = fs::path(pdf).filename().string();
        sink.write_line({}, {});
        sink.write(common::Tag::Folder, "Обработка " + std::to_string(i) + "/" + std::to_string(count) + ": " + name);
        FileResult f = read_file(pdf, i, count, codes_so_far, settings_, observer, stop);
        save_csv(f);
        // A file without a CSV leaves the snapshot as it was, so file_done below gets the previous
        // one again, or null if no file has given codes yet.
        if (!f.csv_path.empty()) {
            auto next = analyzer ? std::make_shared<analysis::CodeAnalyzer>(*analyzer)
                                 : std::make_shared<analysis::CodeAnalyzer>();
            next->add_batch(f.codes, name);
            next->check_new_codes();
            analyzer = std::move(next);
            // Becomes codes_before of the next file: after files of 40 and 32 codes the third
            // starts at 72. It must be added before `codes` is emptied below.
            codes_so_far += static_cast<long long>(f.codes.size());
        }
        observer.file_done(f, analyzer);
        const bool failed = f.failure.has_value();
        // Needed for a stop inside the last file, since the check at the top of the loop does not
        // run again after it.
        s.stopped = s.stopped || f.stopped;
        f.codes = {};  // the analyzer and the CSV hold them now
        s.files.push_back(std::move(f));
        // The failed file is already in `files`, so the summary shows it. A CSV that could not be
        // saved ends the run here as well, not just an unreadable PDF.
        if (failed && settings_.folder_stops_at_failure) break;
    }
    if (analyzer) {
        s.stats = analyzer->get_stats();
        s.results = analyzer;
    }
    return s;
}

ComparisonRun::ComparisonRun(std::vector<std::string> files) : files_(std::move(files)) {}

ComparisonSummary ComparisonRun::run(common::DiagnosticsSink& sink) {
    const common::ScopedDiagnostics scope(sink);
    ComparisonSummary s;
    s.files = files_;
    // With fewer than two files the result keeps its defaults, and too_few_files() tells this case
    // apart.
    if (!s.too_few_files()) s.result = analysis::compare_code_files(files_);
    return s;
}

}  // namespace orvalis::runs

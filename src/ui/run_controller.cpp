#include "ui/run_controller.hpp"

#include <QFileInfo>
#include <utility>

#include "common/diagnostics.hpp"
#include "net/telemetry_client.hpp"
#include "recognition/codes_csv.hpp"
#include "recognition/extraction.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::ui {
namespace {

// ---- the run API, each call in one place -------------------------------------------------------

runs::StopToken new_stop_token() { return std::make_shared<recognition::ProcessingState>(); }

void ask_to_stop(const runs::StopToken& stop) {
    if (stop) stop->should_stop = true;
}

QStringList pdfs_in_folder(const QString& folder) {
    QStringList pdfs;
    for (const auto& p : recognition::get_pdf_files_in_folder(folder.toStdString())) pdfs << QString::fromStdString(p);
    return pdfs;
}

runs::ExtractionSummary extract(runs::RunKind kind, const std::string& path, std::vector<std::string> files,
                                const runs::RunSettings& settings, runs::RunObserver& observer,
                                const runs::StopToken& stop, common::DiagnosticsSink& sink) {
    if (kind == runs::RunKind::Pdf) return runs::PdfRun(path, settings).run(observer, stop, sink);
    return runs::FolderRun(path, std::move(files), settings).run(observer, stop, sink);
}

runs::ComparisonSummary compare(std::vector<std::string> files, common::DiagnosticsSink& sink) {
    return runs::ComparisonRun(std::move(files)).run(sink);
}

std::vector<std::string> std_paths(const QStringList& paths) {
    std::vector<std::string> out;
    for (const auto& p : paths) out.push_back(p.toStdString());
    return out;
}

}  // namespace

RunController::RunController(common::DiagnosticsSink& sink, net::TelemetryClient* telemetry, QObject* parent)
    : QObject(parent), sink_(sink), telemetry_(telemetry), channel_(new RunChannel(this)) {
    connect(channel_, &RunChannel::pageDone, this,
            [this](const runs::PageProgress& p) {
                if (running_ && !comparing_ && !closing_) emit progress(p);  // closing: the saving line stays
            },
            Qt::QueuedConnection);
    connect(channel_, &RunChannel::fileDone, this, &RunController::on_file_done, Qt::QueuedConnection);
    connect(channel_, &RunChannel::extractionEnded, this, &RunController::on_extraction_ended, Qt::QueuedConnection);
    connect(channel_, &RunChannel::comparisonEnded, this, &RunController::on_comparison_ended, Qt::QueuedConnection);
    connect(channel_, &RunChannel::runFailed, this, &RunController::on_run_failed, Qt::QueuedConnection);
}

RunController::~RunController() {
    ask_to_stop(stop_);
    if (worker_.joinable()) worker_.join();
}

void RunController::set_jobs(int jobs) { settings_.jobs = jobs; }

RunPlan RunController::plan_pdf(const QString& pdf) const { return {RunPlan::Kind::Pdf, pdf, {}}; }

RunPlan RunController::plan_folder(const QString& folder) const {
    QStringList pdfs = pdfs_in_folder(folder);
    const auto kind = pdfs.isEmpty() ? RunPlan::Kind::EmptyFolder : RunPlan::Kind::Folder;
    return {kind, folder, std::move(pdfs)};
}

RunPlan RunController::plan_dropped(const QStringList& paths) const {
    QStringList pdfs;
    QString folder;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isDir()) folder = info.absoluteFilePath();
        if (info.isFile() && info.suffix().compare("pdf", Qt::CaseInsensitive) == 0) pdfs << info.absoluteFilePath();
    }
    if (!folder.isEmpty()) return plan_folder(folder);
    if (pdfs.size() == 1) return plan_pdf(pdfs.front());
    if (pdfs.isEmpty()) return {};
    pdfs.sort();
    return {RunPlan::Kind::Folder, QFileInfo(pdfs.front()).absolutePath(), pdfs};
}

std::vector<runs::ResultLine> RunController::lines_of_empty(const RunPlan& plan) {
    runs::ExtractionSummary none;
    none.kind = runs::RunKind::Folder;
    none.path = plan.path.toStdString();
    return runs::summary_lines(none, runs::Face::Window);
}

bool RunController::start(const RunPlan& plan) {
    if (running_) return false;
    if (plan.kind != RunPlan::Kind::Pdf && plan.kind != RunPlan::Kind::Folder) return false;
    kind_ = plan.kind == RunPlan::Kind::Pdf ? runs::RunKind::Pdf : runs::RunKind::Folder;
    running_ = true;
    comparing_ = false;
    stop_ = new_stop_token();
    emit started(plan.path);
    launch([this, kind = kind_, path = plan.path.toStdString(), files = std_paths(plan.pdfs), stop = stop_,
            settings = settings_]() mutable {
        try {
            auto s = extract(kind, path, std::move(files), settings, *channel_, stop, sink_);
            emit channel_->extractionEnded(std::make_shared<const runs::ExtractionSummary>(std::move(s)));
        } catch (const std::exception& e) {
            emit channel_->runFailed(QString::fromUtf8(e.what()));
        }
    });
    return true;
}

bool RunController::start_comparison(const QStringList& files) {
    if (running_) return false;
    running_ = true;
    comparing_ = true;
    launch([this, files = std_paths(files)]() mutable {
        try {
            auto s = compare(std::move(files), sink_);
            emit channel_->comparisonEnded(std::make_shared<const runs::ComparisonSummary>(std::move(s)));
        } catch (const std::exception& e) {
            emit channel_->runFailed(QString::fromUtf8(e.what()));
        }
    });
    return true;
}

void RunController::launch(std::function<void()> work) {
    if (worker_.joinable()) worker_.join();  // the last run's thread has already ended
    worker_ = std::thread(std::move(work));
}

void RunController::request_stop() { ask_to_stop(stop_); }

bool RunController::hold_close() {
    if (!running_) return false;
    if (closing_) return true;
    closing_ = true;
    if (!comparing_) {
        ask_to_stop(stop_);
        emit saving();
    }
    return true;
}

// The worker has sent its last report just before it returns, so the joins
// below wait for no more than the thread's own end.
void RunController::end_run() {
    if (worker_.joinable()) worker_.join();
    running_ = false;
}

void RunController::after_end() {
    if (!closing_) return;
    closing_ = false;
    emit closeReady();
}

// Counting never costs a run: its CSV is already written, and a record that
// cannot be raised is logged while the results still show.
void RunController::count_codes(long long codes, const char* source) {
    if (codes > 0) {
        try {
            telemetry::increment_pdf_codes(codes, 1, source);
        } catch (const std::exception& e) {
            common::diag("ERROR", std::string("Не удалось обновить счётчики: ") + e.what());
        }
        emit codesCounted();
    }
    if (telemetry_) telemetry_->notify_scan_finished(codes, 1, source);
}

// A folder run counts each file with codes as it ends; a PDF run, at its end.
void RunController::on_file_done(const runs::FileResult& file, const AnalyzerSnapshot& results) {
    if (kind_ == runs::RunKind::Folder && !file.csv_path.empty())
        count_codes(static_cast<long long>(file.code_count), "folder");
    emit fileDone(file, results);
}

void RunController::on_extraction_ended(const ExtractionResult& summary) {
    end_run();
    comparing_ = false;
    if (summary && summary->kind == runs::RunKind::Pdf && !summary->files.empty() && !summary->files.front().failure)
        count_codes(static_cast<long long>(summary->files.front().code_count), "pdf");
    emit extractionFinished(summary);
    after_end();
}

void RunController::on_comparison_ended(const ComparisonResult& summary) {
    end_run();
    comparing_ = false;
    emit comparisonFinished(summary);
    after_end();
}

void RunController::on_run_failed(const QString& error) {
    const bool comparison = comparing_;
    end_run();
    comparing_ = false;
    emit failed(error, comparison);
    after_end();
}

}  // namespace orvalis::ui

/*
 * Runs one extraction or comparison at a time on a worker thread and passes its reports on as
 * signals on the controller's own thread. The worker reports through `channel_`, whose queued
 * signals land in the slots here, so the run flags need no lock. An ending keeps one order: the
 * thread is joined, the flags are cleared, the result is emitted, and a close that was held back
 * is released last.
 */
#include "ui/run_controller.hpp"

#include <utility>

#include "common/diagnostics.hpp"
#include "net/telemetry_client.hpp"
#include "telemetry/telemetry.hpp"

namespace orvalis::ui {
namespace {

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
    stop_.request();
    if (worker_.joinable()) worker_.join();
}

void RunController::set_jobs(int jobs) { settings_.jobs = jobs; }

bool RunController::start(const runs::PlannedRun& plan) {
    if (running_) return false;
    kind_ = plan.kind;
    running_ = true;
    comparing_ = false;
    // A fresh token, so that a stop asked of the last run does not carry over; it is set before
    // the lambda takes its copy.
    stop_ = runs::StopToken();
    emit started(QString::fromStdString(plan.path));
    // Plan and settings are copied, so a set_jobs() during the run takes effect with the next one.
    // An exception leaving a thread's function would end the program; it becomes runFailed
    // instead.
    launch([this, plan, stop = stop_, settings = settings_] {
        try {
            auto s = runs::run_planned(plan, settings, *channel_, stop, sink_);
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
            auto s = runs::ComparisonRun(std::move(files)).run(sink_);
            emit channel_->comparisonEnded(std::make_shared<const runs::ComparisonSummary>(std::move(s)));
        } catch (const std::exception& e) {
            emit channel_->runFailed(QString::fromUtf8(e.what()));
        }
    });
    return true;
}

// Assigning to a std::thread that is still joinable would end the program, hence the join first.
void RunController::launch(std::function<void()> work) {
    if (worker_.joinable()) worker_.join();  // the last run's thread has already ended
    worker_ = std::thread(std::move(work));
}

void RunController::request_stop() { stop_.request(); }

// Only the first call during a run acts; a repeated close just gets true again. A comparison is
// neither asked to stop nor announced with `saving`: the close waits for its normal end.
bool RunController::hold_close() {
    if (!running_) return false;
    if (closing_) return true;
    closing_ = true;
    if (!comparing_) {
        stop_.request();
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

// `running_` is already false here and `closing_` is cleared before the signal, so a window that
// closes from the slot gets false from hold_close() and is let go.
void RunController::after_end() {
    if (!closing_) return;
    closing_ = false;
    emit closeReady();
}

// Counting never costs a run: its CSV is already written, and a record that
// cannot be raised is logged while the results still show.
void RunController::count_codes(long long codes, const char* source) {
    // With 0 codes the record and codesCounted are skipped, but the telemetry client still hears
    // of the finished scan.
    if (codes > 0) {
        try {
            telemetry::increment_pdf_codes(codes, 1, source);
        } catch (const std::exception& e) {
            common::diag(common::Tag::Error, std::string("Не удалось обновить счётчики: ") + e.what());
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
    // The empty check must come before files.front(). A PDF with 12 codes and no failure gives
    // count_codes(12, "pdf"), before extractionFinished goes out.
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
    // Read before the flag is cleared, since the signal tells which kind of run failed.
    const bool comparison = comparing_;
    end_run();
    comparing_ = false;
    emit failed(error, comparison);
    after_end();
}

}  // namespace orvalis::ui

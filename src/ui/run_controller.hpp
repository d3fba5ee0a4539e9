// The window's runs: one PDF, a folder (or a list of PDFs), a comparison of
// code files, each on a worker thread of its own. The controller owns that
// thread, the stop request and the channel the run reports through, and hands
// everything back as signals on the interface thread. It is the one place of
// the window that starts runs (src/runs); the rendering stays with the window.
//
// Closing the window during a run never waits on the interface thread: the
// run is asked to stop after its current page, saves what it found, and then
// `closeReady` tells the window it may close. The codes of each PDF that
// gave them are counted in the usage record and told to the telemetry client.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "runs/run_plan.hpp"
#include "runs/runs.hpp"
#include "ui/run_channel.hpp"

namespace orvalis::common {
class DiagnosticsSink;
}
namespace orvalis::net {
class TelemetryClient;
}

namespace orvalis::ui {

class RunController : public QObject {
    Q_OBJECT
public:
    // The run's tagged lines go to `sink`, which must outlive the controller;
    // `telemetry` may be null (nothing is reported then).
    RunController(common::DiagnosticsSink& sink, net::TelemetryClient* telemetry, QObject* parent = nullptr);
    // Asks a run still going to stop and waits for it.
    ~RunController() override;

    bool running() const { return running_; }
    bool comparing() const { return running_ && comparing_; }
    // The kind of the current (or last) extraction.
    runs::RunKind kind() const { return kind_; }
    // Page workers of an extraction (0: one per hardware thread).
    void set_jobs(int jobs);

    // Starts a planned extraction (emits `started` first); false while a run
    // goes on.
    bool start(const runs::PlannedRun& plan);
    // Starts a comparison of at least two code files; false while a run goes on.
    bool start_comparison(const QStringList& files);
    // Asks the run to stop after its current page; it ends with what it found.
    void request_stop();

    // The window is being closed. True when the close must wait for the run:
    // the first time the run is asked to stop (and `saving` tells of it for an
    // extraction); `closeReady` follows once it has ended and been reported.
    // False when nothing runs and the window may close now.
    bool hold_close();

signals:
    void started(const QString& path);
    // A page done (already throttled; the last page of a file always comes).
    void progress(const orvalis::runs::PageProgress& page);
    void fileDone(const orvalis::runs::FileResult& file, const orvalis::ui::AnalyzerSnapshot& results);
    void extractionFinished(const orvalis::ui::ExtractionResult& summary);
    void comparisonFinished(const orvalis::ui::ComparisonResult& summary);
    // A failure the run did not turn into a result; `comparison` tells which run met it.
    void failed(const QString& error, bool comparison);
    // The usage record's counters changed (a file's codes were counted).
    void codesCounted();
    // Closing waits for the extraction to stop and save its codes.
    void saving();
    // The run a close waited for has ended: the window may close now.
    void closeReady();

private:
    void on_file_done(const runs::FileResult& file, const AnalyzerSnapshot& results);
    void count_codes(long long codes, const char* source);
    void on_extraction_ended(const ExtractionResult& summary);
    void on_comparison_ended(const ComparisonResult& summary);
    void on_run_failed(const QString& error);
    // The run's thread has ended or is ending: joined, and the run is over.
    void end_run();
    void after_end();
    void launch(std::function<void()> work);

    common::DiagnosticsSink& sink_;
    net::TelemetryClient* telemetry_;
    RunChannel* channel_;
    runs::RunSettings settings_;
    runs::StopToken stop_;
    runs::RunKind kind_ = runs::RunKind::Pdf;
    std::thread worker_;
    bool running_ = false;
    bool comparing_ = false;
    bool closing_ = false;
};

}  // namespace orvalis::ui

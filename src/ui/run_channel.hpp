// The way a run on a worker thread talks to the window: a RunObserver whose
// calls become signals. Its signals are emitted on the worker thread and
// connected queued, so the window handles them on its own thread; page
// reports pass the refresh throttle first (the last page of a file always).
#pragma once

#include <QMetaType>
#include <QObject>
#include <QString>
#include <memory>

#include "analysis/analytics.hpp"
#include "runs/runs.hpp"
#include "ui/progress_throttle.hpp"

namespace orvalis::ui {

using AnalyzerSnapshot = std::shared_ptr<const analysis::CodeAnalyzer>;
using ExtractionResult = std::shared_ptr<const runs::ExtractionSummary>;
using ComparisonResult = std::shared_ptr<const runs::ComparisonSummary>;

class RunChannel : public QObject, public runs::RunObserver {
    Q_OBJECT
public:
    explicit RunChannel(QObject* parent = nullptr);

    // runs::RunObserver, called on the run's thread.
    void page_done(const runs::PageProgress& p) override;
    void file_done(const runs::FileResult& f, const AnalyzerSnapshot& results) override;

signals:
    void pageDone(const orvalis::runs::PageProgress& progress);
    // The file's outcome (without its codes) and every code counted so far.
    void fileDone(const orvalis::runs::FileResult& file, const orvalis::ui::AnalyzerSnapshot& results);
    void extractionEnded(const orvalis::ui::ExtractionResult& summary);
    void comparisonEnded(const orvalis::ui::ComparisonResult& summary);
    // A failure the run itself did not turn into a result.
    void runFailed(const QString& error);

private:
    ProgressThrottle throttle_;
};

// Registers the types above for queued connections (once per program).
void register_run_types();

}  // namespace orvalis::ui

Q_DECLARE_METATYPE(orvalis::runs::PageProgress)
Q_DECLARE_METATYPE(orvalis::runs::FileResult)
Q_DECLARE_METATYPE(orvalis::ui::AnalyzerSnapshot)
Q_DECLARE_METATYPE(orvalis::ui::ExtractionResult)
Q_DECLARE_METATYPE(orvalis::ui::ComparisonResult)

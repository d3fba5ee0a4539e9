/*
 * Passes a run's progress on as signals, page reports through a throttle and file results without
 * their codes. Registering the payload types on construction lets queued connections carry them.
 */
#include "ui/run_channel.hpp"

namespace orvalis::ui {

RunChannel::RunChannel(QObject* parent) : QObject(parent) { register_run_types(); }

void RunChannel::page_done(const runs::PageProgress& p) {
    if (throttle_.ready(p.done == p.total)) emit pageDone(p);
}

void RunChannel::file_done(const runs::FileResult& f, const AnalyzerSnapshot& results) {
    // The codes are dropped from a copy, since the caller's result is const.
    runs::FileResult outcome = f;
    outcome.codes = {};  // the snapshot and the CSV hold them
    emit fileDone(outcome, results);
}

void register_run_types() {
    qRegisterMetaType<runs::PageProgress>();
    qRegisterMetaType<runs::FileResult>();
    qRegisterMetaType<AnalyzerSnapshot>();
    qRegisterMetaType<ExtractionResult>();
    qRegisterMetaType<ComparisonResult>();
}

}  // namespace orvalis::ui

// The labels of scanned codes, printed one after another on a thread of the
// queue's own, so that reading codes never waits for a printer: a scanned
// code is queued at once, and a printer that is slow, gone or never answers
// only delays the labels behind it, each at most until its time limit
// (counted from the moment it was queued) has passed.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <thread>

#include "devices/printing.hpp"
#include "devices/scanned_code.hpp"

namespace orvalis::devices {

class PrintQueue {
public:
    // Called on the queue's thread once a label is done with, in the order
    // queued: printed or failed (print_scanned_code), or Dropped.
    using Done = std::function<void(const ScannedCode&)>;

    // `hooks` (may be null) get the print attempts; `hooks` and `done` are
    // never called once the destructor has returned.
    explicit PrintQueue(ScanHooks* hooks, Done done, std::chrono::milliseconds job_limit = PRINT_JOB_TIME_LIMIT);
    // stop(), then waits for the thread: at once with CUPS, whose every wait
    // ends on the stop; a print the system cannot cut short (Windows' GDI) is
    // waited for up to a few seconds and then left to end by itself.
    ~PrintQueue();
    PrintQueue(const PrintQueue&) = delete;
    PrintQueue& operator=(const PrintQueue&) = delete;

    // Queues the label of a code that take_scanned_code left Queued; returns
    // at once. Any thread.
    void submit(ScannedCode scanned);
    // Cuts the label in hand short (it fails with "печать прервана") and
    // drops every label still waiting, and every one submitted later: each is
    // logged "[PRINT HH:MM:SS] ❌ Не напечатано (печать остановлена): {code}"
    // and handed to `done` as Dropped. Returns at once. Any thread.
    void stop();
    // Waits up to `timeout` until no label is waiting or being printed.
    bool wait_idle(std::chrono::milliseconds timeout) const;

    struct Core;

private:
    std::shared_ptr<Core> core_;
    std::thread thread_;
};

}  // namespace orvalis::devices

/*
 * Prints labels on one worker thread fed by a deque. submit() stamps each job with a deadline and
 * wakes run(), which takes jobs in order, handles each with the queue's mutex released and passes
 * the outcome to report(). Two locks split the state: mutex guards the deque and its flags,
 * callbacks guards calls to the owner and owner_gone. All of it lives in Core, shared by the queue
 * object and the thread, so a stuck print can outlast the queue object.
 */
#include "devices/print_queue.hpp"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "common/diagnostics.hpp"

namespace orvalis::devices {

struct PrintQueue::Core {
    ScanHooks* hooks = nullptr;
    Done done;
    std::chrono::milliseconds job_limit{0};

    struct Job {
        ScannedCode scanned;
        PrintLimit limit;
    };

    mutable std::mutex mutex;  // jobs, busy, stopping
    mutable std::condition_variable changed;
    std::deque<Job> jobs;
    bool busy = false;
    bool stopping = false;
    std::atomic<bool> cancel{false};
    bool finished = false;  // under mutex: the thread has left run()

    // Held while a hook or `done` runs; the destructor takes it to know that
    // none runs any more before it lets the owner go.
    std::mutex callbacks;
    bool owner_gone = false;  // under callbacks

    void report(ScannedCode& scanned, bool attempted) {
        std::lock_guard lock(callbacks);
        if (owner_gone) return;
        // An exception leaving the worker thread would end the program. If print_attempted throws,
        // done is skipped for this label.
        try {
            if (attempted && hooks) hooks->print_attempted(scanned);
            if (done) done(scanned);
        } catch (const std::exception& e) {
            common::diag(common::Tag::Print, std::string("Ошибка обработки результата печати: ") + e.what());
        }
    }

    void drop(ScannedCode& scanned) {
        scanned.print = ScannedCode::Print::Dropped;
        scanned.ok = false;
        scanned.message = "печать остановлена";
        common::diag(common::Tag::Print, scanned.time, "❌ Не напечатано (печать остановлена): " + scanned.code);
        report(scanned, false);
    }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            changed.wait(lock, [this] { return stopping || !jobs.empty(); });
            if (jobs.empty()) break;  // stopping with nothing left
            Job job = std::move(jobs.front());
            jobs.pop_front();
            busy = true;
            // Read under the mutex, once per job. A stop that comes later no longer drops this job
            // but cuts it short through cancel, which its limit points to.
            const bool dropped = stopping;
            lock.unlock();
            if (dropped) {
                drop(job.scanned);
            } else {
                print_scanned_code(job.scanned, nullptr, job.limit);
                report(job.scanned, true);
            }
            lock.lock();
            // Cleared only after the callbacks have returned, so wait_idle() cannot succeed while
            // a result is still being reported.
            busy = false;
            changed.notify_all();
        }
        finished = true;
        changed.notify_all();
    }
};

PrintQueue::PrintQueue(ScanHooks* hooks, Done done, std::chrono::milliseconds job_limit)
    : core_(std::make_shared<Core>()) {
    core_->hooks = hooks;
    core_->done = std::move(done);
    core_->job_limit = job_limit;
    thread_ = std::thread([core = core_] { core->run(); });
}

PrintQueue::~PrintQueue() {
    stop();
    bool finished = false;
    {
        std::unique_lock lock(core_->mutex);
        finished = core_->changed.wait_for(lock, std::chrono::seconds(5), [this] { return core_->finished; });
    }
    if (finished)
        thread_.join();
    else
        thread_.detach();
    // From here on nothing reaches the owner, even from a print still stuck
    // in the system (the thread keeps its own share of the core).
    std::lock_guard lock(core_->callbacks);
    core_->owner_gone = true;
}

void PrintQueue::submit(ScannedCode scanned) {
    std::unique_lock lock(core_->mutex);
    if (core_->stopping) {
        // Released first, since drop() runs the owner's callback, which would otherwise hold up
        // the worker and other callers.
        lock.unlock();
        core_->drop(scanned);
        return;
    }
    // The deadline starts here, not when printing begins: with a 30 s limit, a label that waits 20
    // s behind another has 10 s left.
    const PrintLimit limit = PrintLimit::after(core_->job_limit, &core_->cancel);
    core_->jobs.push_back({std::move(scanned), limit});
    core_->changed.notify_all();
}

void PrintQueue::stop() {
    std::lock_guard lock(core_->mutex);
    core_->stopping = true;
    core_->cancel = true;
    core_->changed.notify_all();
}

bool PrintQueue::wait_idle(std::chrono::milliseconds timeout) const {
    std::unique_lock lock(core_->mutex);
    return core_->changed.wait_for(lock, timeout, [this] { return core_->jobs.empty() && !core_->busy; });
}

}  // namespace orvalis::devices

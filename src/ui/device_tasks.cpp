/*
 * Runs each task on a thread of its own and passes its answer back through the Qt event queue.
 * Starting a task first reaps the finished threads, then adds a worker whose ended flag is shared
 * with the new thread. Counting and reaping go by that flag.
 */
#include "ui/device_tasks.hpp"

#include "common/diagnostics.hpp"

namespace orvalis::ui {

DeviceTasks::DeviceTasks(QObject* parent) : QObject(parent) {}

DeviceTasks::~DeviceTasks() {
    for (Worker& w : workers_)
        if (w.thread.joinable()) w.thread.join();
    // ~QObject then drops the answers still queued for this object.
}

int DeviceTasks::running() const {
    int n = 0;
    for (const Worker& w : workers_) n += w.ended->load() ? 0 : 1;
    return n;
}

void DeviceTasks::start(std::function<void()> body) {
    reap();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([body = std::move(body), ended] {
        try {
            body();
        } catch (const std::exception& e) {
            // Only handing the answer over can get here (out of memory).
            common::diag(common::Tag::Error, std::string("Ответ фоновой задачи потерян: ") + e.what());
        } catch (...) {
            common::diag(common::Tag::Error, "Ответ фоновой задачи потерян");
        }
        // Set last, on the failure paths too, so the thread is all but finished when reap joins
        // it.
        ended->store(true);
    });
    workers_.push_back({std::move(thread), std::move(ended)});
}

void DeviceTasks::deliver(std::function<void()> answer) {
    QMetaObject::invokeMethod(this, std::move(answer), Qt::QueuedConnection);
}

void DeviceTasks::reap() {
    for (auto it = workers_.begin(); it != workers_.end();) {
        if (!it->ended->load()) {
            ++it;
            continue;
        }
        // A std::thread destroyed while joinable ends the program, hence the join before the
        // erase.
        it->thread.join();
        it = workers_.erase(it);
    }
}

}  // namespace orvalis::ui

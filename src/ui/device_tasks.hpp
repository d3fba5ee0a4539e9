// Blocking device work of a dialog (a port test, a test print, a label
// preview) on threads the dialog owns. Each task gets a fresh thread, so the
// libraries called start with fresh per-thread state (CUPS keeps its
// connection per thread). The answer comes back queued to the owner's thread;
// an exception thrown by the work comes back as the task's failure with its
// text. Destroying DeviceTasks waits for every task still running and drops
// their answers, so no answer reaches an owner that has gone and no thread
// outlives it.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <list>
#include <memory>
#include <thread>
#include <utility>

namespace orvalis::ui {

class DeviceTasks : public QObject {
    Q_OBJECT
public:
    explicit DeviceTasks(QObject* parent = nullptr);
    // Waits for the tasks still running; answers not yet delivered are dropped.
    ~DeviceTasks() override;
    DeviceTasks(const DeviceTasks&) = delete;
    DeviceTasks& operator=(const DeviceTasks&) = delete;

    // Runs `work` on a thread of its own; then `done` with its result, or
    // `failed` with the reason when it threw ("неизвестная ошибка" for
    // something that is no std::exception), on this object's thread.
    // Called on this object's thread.
    template <class Result>
    void run(std::function<Result()> work, std::function<void(const Result&)> done,
             std::function<void(const QString& reason)> failed) {
        start([this, work = std::move(work), done = std::move(done), failed = std::move(failed)] {
            std::function<void()> answer;
            try {
                auto result = std::make_shared<const Result>(work());
                answer = [done, result] { done(*result); };
            } catch (const std::exception& e) {
                answer = [failed, reason = QString::fromUtf8(e.what())] { failed(reason); };
            } catch (...) {
                answer = [failed] { failed(QStringLiteral("неизвестная ошибка")); };
            }
            deliver(std::move(answer));
        });
    }

    // Tasks whose work has not ended yet.
    int running() const;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };

    void start(std::function<void()> body);
    // Hands `answer` to this object's thread (called from a task's thread).
    void deliver(std::function<void()> answer);
    // Joins the threads whose work has ended.
    void reap();

    std::list<Worker> workers_;  // touched on this object's thread only
};

}  // namespace orvalis::ui

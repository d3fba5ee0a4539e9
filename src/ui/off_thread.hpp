// Runs blocking device work (a port test, a print, a label preview) on a
// fresh thread of its own and hands the result back to the interface thread,
// unless the object that asked has gone by then. A fresh thread each time
// also means fresh per-thread state of the libraries called (CUPS keeps its
// connection per thread).
#pragma once

#include <QCoreApplication>
#include <QPointer>
#include <QThread>
#include <functional>
#include <utility>

namespace orvalis::ui {

template <class Result>
void run_off_thread(QObject* context, std::function<Result()> work, std::function<void(const Result&)> done) {
    QThread* thread = QThread::create([guard = QPointer<QObject>(context), work = std::move(work),
                                       done = std::move(done)]() mutable {
        Result result = work();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, done = std::move(done), result = std::move(result)] {
                if (guard) done(result);
            },
            Qt::QueuedConnection);
    });
    thread->setObjectName("Orvalis-device-task");
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
}

}  // namespace orvalis::ui

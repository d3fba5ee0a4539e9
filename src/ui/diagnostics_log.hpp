// The window's diagnostics sink: every tagged line goes to standard output,
// as the program always printed it, and is kept for the window's log. Lines
// may come from any thread (a run's worker writes through it); lineWritten
// reaches receivers on their own thread, queued.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <mutex>

#include "common/diagnostics.hpp"

namespace orvalis::ui {

class DiagnosticsLog : public QObject, public common::DiagnosticsSink {
    Q_OBJECT
public:
    static constexpr std::size_t MAX_LINES = 5000;  // the oldest lines go first

    explicit DiagnosticsLog(QObject* parent = nullptr);
    void write_line(std::string_view tag, std::string_view text) override;
    // The kept lines, oldest first, each as printed ("[TAG] text").
    QStringList lines() const;

signals:
    void lineWritten(const QString& line);

private:
    common::StdoutSink out_;
    mutable std::mutex mutex_;
    std::deque<QString> lines_;
};

}  // namespace orvalis::ui

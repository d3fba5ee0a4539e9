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

    // A line of the scanner or the printer (label templates included) that
    // tells of a failure: "[SCANNER] Не удалось открыть …", "[PRINT] Шаблон x.json
    // битый: …". The labels of scanned codes (tagged with their time) are told
    // by the scan station itself.
    static bool is_device_problem(std::string_view tag, std::string_view text);

signals:
    void lineWritten(const QString& line);
    // A device problem (is_device_problem): its text without the tag.
    void deviceProblem(const QString& text);

private:
    common::StdoutSink out_;
    mutable std::mutex mutex_;
    std::deque<QString> lines_;
};

}  // namespace orvalis::ui

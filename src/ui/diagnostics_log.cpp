/*
 * Writes a tagged line to standard output, keeps it in a bounded list and announces it by signal,
 * with a second signal for scanner and printer failures; the mutex guards the kept list alone.
 */
#include "ui/diagnostics_log.hpp"

namespace orvalis::ui {

DiagnosticsLog::DiagnosticsLog(QObject* parent) : QObject(parent) {}

void DiagnosticsLog::write_line(std::string_view tag, std::string_view text) {
    out_.write_line(tag, text);
    std::string line;
    if (!tag.empty()) line.append("[").append(tag).append("] ");
    line.append(text);
    const QString shown = QString::fromUtf8(line.data(), static_cast<qsizetype>(line.size()));
    {
        std::lock_guard lock(mutex_);
        lines_.push_back(shown);
        if (lines_.size() > MAX_LINES) lines_.pop_front();
    }
    // Emitted after the lock is released: a receiver connected directly may call lines(), which
    // takes the same non-recursive mutex.
    emit lineWritten(shown);
    if (is_device_problem(tag, text))
        emit deviceProblem(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

bool DiagnosticsLog::is_device_problem(std::string_view tag, std::string_view text) {
    if (tag != "SCANNER" && tag != "PRINT") return false;
    // A plain case-sensitive substring match on UTF-8 bytes, so "ошибка" in lower case does not
    // count.
    for (std::string_view word : {"Ошибка", "❌", "Не удалось", "Не загрузить", "битый", "прервано"})
        if (text.find(word) != std::string_view::npos) return true;
    return false;
}

QStringList DiagnosticsLog::lines() const {
    std::lock_guard lock(mutex_);
    return QStringList(lines_.begin(), lines_.end());
}

}  // namespace orvalis::ui

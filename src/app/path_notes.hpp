// Naming the paths handed to the window that it will pass over (missing, or
// neither a PDF nor a folder). What is named is bounded, however many and
// however long the paths that arrive (a later start may hand over up to
// 1 MiB of them, and starts may come in a flood): a path is shown cut to
// MAX_SHOWN_CHARS characters, and at most MAX_LINES_PER_SECOND of them are
// named in a second; the rest of a hand-over is counted in one line.
#pragma once

#include <QList>
#include <QUrl>

#include <chrono>
#include <functional>
#include <utility>

namespace orvalis::app {

class PathNotes {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr int MAX_SHOWN_CHARS = 300;
    static constexpr int MAX_LINES_PER_SECOND = 20;

    // `now` tells the time the second is counted by (the steady clock).
    explicit PathNotes(Clock now = &std::chrono::steady_clock::now) : now_(std::move(now)) {}

    // "[WARN] Путь не найден: {path}" or "[WARN] Не PDF и не папка, пропущено:
    // {path}" for each path passed over, within the limits; then, when some
    // were not named, "[WARN] Ещё не открыто путей: {n} (не показаны)".
    void name_unusable(const QList<QUrl>& urls);

private:
    Clock now_;
    std::chrono::steady_clock::time_point second_start_{};
    int named_this_second_ = 0;
};

}  // namespace orvalis::app

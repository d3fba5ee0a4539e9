// At most one progress refresh per UI_REFRESH_INTERVAL, except forced ones
// (a document's last page). Asked from a run's worker thread.
#pragma once

#include <chrono>
#include <mutex>

namespace orvalis::ui {

inline constexpr double UI_REFRESH_INTERVAL = 0.15;  // seconds between progress refreshes

class ProgressThrottle {
public:
    // Whether a refresh may happen now; a yes starts the next interval.
    bool ready(bool force = false) {
        std::lock_guard lock(mutex_);
        const auto now = std::chrono::steady_clock::now();
        if (force || !started_ || now - last_ >= std::chrono::duration<double>(UI_REFRESH_INTERVAL)) {
            last_ = now;
            started_ = true;
            return true;
        }
        return false;
    }

private:
    std::mutex mutex_;
    std::chrono::steady_clock::time_point last_{};
    bool started_ = false;
};

}  // namespace orvalis::ui

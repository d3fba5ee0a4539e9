// A request to stop a run, shared between the one who asks (a button, Ctrl+C)
// and the run that honours it after its current page.
#pragma once

#include <atomic>
#include <memory>
#include <utility>

namespace orvalis::runs {

class StopToken {
public:
    // A token nobody has asked to stop yet; its copies share its flag.
    StopToken() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

    // A token over a flag that lives elsewhere and outlives every copy (a
    // flag with static storage that a signal handler sets).
    static StopToken over(std::atomic<bool>& flag) noexcept {
        return StopToken(std::shared_ptr<std::atomic<bool>>(std::shared_ptr<void>(), &flag));
    }

    void request() const noexcept { flag_->store(true); }
    bool requested() const noexcept { return flag_->load(); }
    const std::atomic<bool>& flag() const noexcept { return *flag_; }

private:
    explicit StopToken(std::shared_ptr<std::atomic<bool>> flag) noexcept : flag_(std::move(flag)) {}
    std::shared_ptr<std::atomic<bool>> flag_;
};

}  // namespace orvalis::runs

// A mutex and a condition variable for the threads of one process. On
// Windows they are the system's slim lock and condition variable: the C++
// library of the MinGW build waits on semaphores, and under Wine every such
// wait and wake-up is a call to Wine's one server (about twenty a page on
// one-label pages, more than the page's own work). Elsewhere they are the
// standard ones.
#pragma once

#include <cstddef>
#include <mutex>

namespace orvalis::common {

class Mutex {
public:
    Mutex();
    ~Mutex();
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class Condition;
    alignas(std::max_align_t) unsigned char storage_[64];
};

class Condition {
public:
    Condition();
    ~Condition();
    Condition(const Condition&) = delete;
    Condition& operator=(const Condition&) = delete;

    // Releases `lock` (held) until notified, then takes it again; it may
    // also return without a notification.
    void wait(std::unique_lock<Mutex>& lock);
    template <class Done>
    void wait(std::unique_lock<Mutex>& lock, Done done) {
        while (!done()) wait(lock);
    }
    void notify_one();
    void notify_all();

private:
    alignas(std::max_align_t) unsigned char storage_[64];
};

}  // namespace orvalis::common

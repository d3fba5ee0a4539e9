/*
 * Builds the standard mutex and condition variable inside the raw storage_ bytes of Mutex and
 * Condition, so the header need not name the types used. Constructors create the objects in place,
 * destructors end them by hand, and the other methods reach them through mutex_in() and
 * condition_in().
 */
#include <condition_variable>
#include <new>

#include "common/sync.hpp"

namespace orvalis::common {
namespace {

std::mutex& mutex_in(unsigned char* storage) { return *std::launder(reinterpret_cast<std::mutex*>(storage)); }
std::condition_variable& condition_in(unsigned char* storage) {
    return *std::launder(reinterpret_cast<std::condition_variable*>(storage));
}

}  // namespace

Mutex::Mutex() {
    // Stops the build if the library's mutex outgrows the 64 bytes.
    static_assert(sizeof(std::mutex) <= sizeof storage_);
    new (storage_) std::mutex;
}
Mutex::~Mutex() { mutex_in(storage_).~mutex(); }
void Mutex::lock() { mutex_in(storage_).lock(); }
bool Mutex::try_lock() { return mutex_in(storage_).try_lock(); }
void Mutex::unlock() { mutex_in(storage_).unlock(); }

Condition::Condition() {
    static_assert(sizeof(std::condition_variable) <= sizeof storage_);
    new (storage_) std::condition_variable;
}
Condition::~Condition() { condition_in(storage_).~condition_variable(); }

void Condition::wait(std::unique_lock<Mutex>& lock) {
    // The standard condition waits on the standard mutex inside `lock`'s,
    // which stays held by `lock` when the wait returns.
    std::unique_lock<std::mutex> inner(mutex_in(lock.mutex()->storage_), std::adopt_lock);
    condition_in(storage_).wait(inner);
    // Without this, inner's destructor would unlock a mutex that the caller's lock still counts as
    // held and unlocks again later.
    inner.release();
}
void Condition::notify_one() { condition_in(storage_).notify_one(); }
void Condition::notify_all() { condition_in(storage_).notify_all(); }

}  // namespace orvalis::common

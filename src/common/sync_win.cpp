/*
 * Builds an exclusive lock and a condition variable on the Windows slim lock and its matching
 * condition variable. Each constructor places the system object in the instance's own storage_
 * bytes, and every later operation gets a typed pointer back to it through the helpers below.
 */
#include <windows.h>

#include <new>

#include "common/sync.hpp"

namespace orvalis::common {
namespace {

SRWLOCK* lock_in(unsigned char* storage) { return std::launder(reinterpret_cast<SRWLOCK*>(storage)); }
CONDITION_VARIABLE* condition_in(unsigned char* storage) {
    return std::launder(reinterpret_cast<CONDITION_VARIABLE*>(storage));
}

}  // namespace

Mutex::Mutex() {
    static_assert(sizeof(SRWLOCK) <= sizeof storage_);
    InitializeSRWLock(new (storage_) SRWLOCK);
}
Mutex::~Mutex() = default;  // a slim lock holds nothing to release
void Mutex::lock() { AcquireSRWLockExclusive(lock_in(storage_)); }
bool Mutex::try_lock() { return TryAcquireSRWLockExclusive(lock_in(storage_)) != 0; }
void Mutex::unlock() { ReleaseSRWLockExclusive(lock_in(storage_)); }

Condition::Condition() {
    static_assert(sizeof(CONDITION_VARIABLE) <= sizeof storage_);
    InitializeConditionVariable(new (storage_) CONDITION_VARIABLE);
}
Condition::~Condition() = default;

// The caller must hold `lock`: the system call gives it up while asleep and takes it again before
// returning. Flag 0 means exclusive mode, matching lock(). Wake-ups can be spurious, so callers
// re-test their predicate.
void Condition::wait(std::unique_lock<Mutex>& lock) {
    SleepConditionVariableSRW(condition_in(storage_), lock_in(lock.mutex()->storage_), INFINITE, 0);
}
void Condition::notify_one() { WakeConditionVariable(condition_in(storage_)); }
void Condition::notify_all() { WakeAllConditionVariable(condition_in(storage_)); }

}  // namespace orvalis::common

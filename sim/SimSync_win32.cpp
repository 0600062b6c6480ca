/*
 * Implements the bus's lock and condition by handing each object's pointer-sized member to the
 * Win32 slim lock and condition variable calls.
 */
#include "SimSync.h"

#include <windows.h>

#include <algorithm>

// The casts below treat a void* member as the Win32 type, which needs equal sizes.
static_assert(sizeof(SRWLOCK) == sizeof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));

namespace {
PSRWLOCK srw(void*& storage) {
    return reinterpret_cast<PSRWLOCK>(&storage);
}
} // namespace

void SimMutex::lock() {
    ::AcquireSRWLockExclusive(srw(lock_));
}

bool SimMutex::try_lock() {
    return ::TryAcquireSRWLockExclusive(srw(lock_)) != FALSE;
}

void SimMutex::unlock() {
    ::ReleaseSRWLockExclusive(srw(lock_));
}

void SimCondition::notify_all() {
    ::WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

void SimCondition::wait_until(std::unique_lock<SimMutex>& lock, Clock::time_point due) {
    const Clock::time_point now = Clock::now();
    if (due <= now)
        return;
    // Rounded up, so the wait does not end just before `due`.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
    // INFINITE would mean no timeout at all, so longer waits are capped just below it; the
    // caller's recheck covers an early return.
    const DWORD timeout = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
    ::SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_),
                                srw(lock.mutex()->lock_), timeout, 0);
}

/*
 * Keeps the wake-up in a flag under a slim lock and sleeps on a condition variable until the flag
 * is set or the time has come.
 */
#include "WakeSignal.h"

#include <windows.h>

#include <algorithm>

// The header declares both as void*, without windows.h; the casts below need the sizes to match.
static_assert(sizeof(SRWLOCK) == sizeof(void*));
static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));

WakeSignal::WakeSignal() = default;

WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
    auto* lock = reinterpret_cast<PSRWLOCK>(&lock_);
    ::AcquireSRWLockExclusive(lock);
    notified_ = true;
    ::ReleaseSRWLockExclusive(lock);
    ::WakeConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(&condition_));
}

void WakeSignal::waitUntil(Clock::time_point due) {
    auto* lock = reinterpret_cast<PSRWLOCK>(&lock_);
    ::AcquireSRWLockExclusive(lock);
    // A sleep can end without a notify, so flag and clock are checked afresh each time.
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (notified_ || due <= now)
            break;
        // Rounded up, so the wait does not end just before `due`.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
        // INFINITE itself would never time out; a longer wait is slept in several rounds.
        const DWORD timeout = static_cast<DWORD>(std::min<long long>(left, INFINITE - 1));
        ::SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(&condition_), lock,
                                    timeout, 0);
    }
    notified_ = false;
    ::ReleaseSRWLockExclusive(lock);
}

/*
 * Carries the wake-up in a flag under a mutex, so a notify that comes before the wait is kept for
 * it.
 */
#include "WakeSignal.h"

WakeSignal::WakeSignal() = default;

WakeSignal::~WakeSignal() = default;

void WakeSignal::notify() {
    {
        std::lock_guard<std::mutex> guard(mutex_);
        notified_ = true;
    }
    changed_.notify_one();
}

void WakeSignal::waitUntil(Clock::time_point due) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_until(lock, due, [this] { return notified_; });
    // Still under the lock, so no notify slips in between.
    notified_ = false;
}

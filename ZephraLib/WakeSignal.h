#pragma once

#include <chrono>

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

// Wakes one waiting thread: a notify makes the current wait return, or the
// next one if nobody waits yet. On Windows it is a single auto-reset event, so
// a wait and a notify cost one kernel-object call each; a condition variable
// from the threads library costs several there.
class WakeSignal {
public:
    using Clock = std::chrono::steady_clock;

    WakeSignal();
    ~WakeSignal();
    WakeSignal(const WakeSignal&) = delete;
    WakeSignal& operator=(const WakeSignal&) = delete;

    void notify();
    // Returns once notified (taking the notification) or when `due` has come.
    void waitUntil(Clock::time_point due);

private:
#ifdef _WIN32
    void* event_; // the event handle
#else
    std::mutex mutex_;
    std::condition_variable changed_;
    bool notified_ = false;
#endif
};

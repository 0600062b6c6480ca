#pragma once

#include <chrono>

#ifndef _WIN32
#include <condition_variable>
#include <mutex>
#endif

// Wakes one waiting thread: a notify makes the current wait return, or the
// next one if nobody waits yet. On Windows it is built on the platform's slim
// reader/writer lock and condition variable, which wait in user space; the
// threads library's condition variable waits on kernel objects there, a
// wineserver round trip for each wait and each wake under Wine.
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
    void* lock_ = nullptr;      // an SRWLOCK, initialised to zero
    void* condition_ = nullptr; // a CONDITION_VARIABLE, initialised to zero
    bool notified_ = false;
#else
    std::mutex mutex_;
    std::condition_variable changed_;
    bool notified_ = false;
#endif
};

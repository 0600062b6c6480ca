#pragma once

// The bus's lock and its condition. On Windows they are the platform's slim
// reader/writer lock and condition variable, which wait in user space: the
// threads library's mutex and condition variable wait on kernel objects
// there, a wineserver round trip for each wait and each wake under Wine.
// Elsewhere they are the standard ones.
#ifdef _WIN32

#include <chrono>
#include <mutex>

class SimMutex {
public:
    SimMutex() = default;
    SimMutex(const SimMutex&) = delete;
    SimMutex& operator=(const SimMutex&) = delete;

    void lock();
    bool try_lock();
    void unlock();

private:
    friend class SimCondition;
    void* lock_ = nullptr; // an SRWLOCK, initialised to zero
};

class SimCondition {
public:
    using Clock = std::chrono::steady_clock;

    SimCondition() = default;
    SimCondition(const SimCondition&) = delete;
    SimCondition& operator=(const SimCondition&) = delete;

    void notify_all();
    // Returns when notified, at `due`, or spuriously; the caller checks again.
    void wait_until(std::unique_lock<SimMutex>& lock, Clock::time_point due);

private:
    void* condition_ = nullptr; // a CONDITION_VARIABLE, initialised to zero
};

#else

#include <condition_variable>
#include <mutex>

using SimMutex = std::mutex;
using SimCondition = std::condition_variable;

#endif

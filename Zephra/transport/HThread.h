#pragma once

#include "ThreadPrimitives.h"

#include <atomic>
#include <cstdint>

// Worker-thread base. A stop request clears `running`; the body polls it and
// returns, after which the entry routine sets `stopped`. All waits are 10 ms
// sleeps: nothing is signalled.
class HThread {
public:
    static constexpr uint32_t waitForever = 0xFFFFFFFFu;

    HThread() = default;
    virtual ~HThread();

    HThread(const HThread&) = delete;
    HThread& operator=(const HThread&) = delete;

    // True when a body runs afterwards (a running body is left alone).
    virtual bool start();
    // Asks the body to finish and waits up to timeoutMs; true once it has.
    virtual bool stop(uint32_t timeoutMs);
    virtual void run();

    std::atomic<bool> running{false};
    std::atomic<bool> stopped{true};

protected:
    // For derived destructors: the same bounded wait, then the join, so that a
    // derived object is never torn down under a body that still runs.
    void finishThread();

private:
    static unsigned entry(void* self);
    bool waitStopped(uint32_t timeoutMs);
    void releaseHandle();

    threadprim::ThreadHandle handle_;
};

#include "HThread.h"

namespace {
constexpr uint32_t pollMs = 10;
constexpr uint32_t destructorTimeoutMs = 5000;
} // namespace

HThread::~HThread() {
    finishThread();
}

bool HThread::start() {
    if (!stopped)
        return true;
    releaseHandle(); // a finished body's handle from an earlier start
    running = true;
    stopped = false;
    if (!threadprim::createThread(handle_, &HThread::entry, this)) {
        running = false;
        stopped = true;
        return false;
    }
    return true;
}

bool HThread::stop(uint32_t timeoutMs) {
    running = false;
    bool finished = waitStopped(timeoutMs);
    // A body that still runs keeps its handle, so that the destructor can join it.
    if (finished)
        releaseHandle();
    return finished;
}

void HThread::run() {}

void HThread::finishThread() {
    running = false;
    if (!waitStopped(destructorTimeoutMs))
        threadprim::joinThread(handle_);
    releaseHandle();
}

unsigned HThread::entry(void* self) {
    // start() has already raised both flags; raising `running` again here
    // would undo a stop requested before the thread got going.
    auto* thread = static_cast<HThread*>(self);
    thread->run();
    thread->running = false;
    thread->stopped = true;
    return 0;
}

// At most timeoutMs / 10 + 1 checks of the flag, 10 ms apart; no limit for waitForever.
bool HThread::waitStopped(uint32_t timeoutMs) {
    uint32_t checksLeft = timeoutMs / pollMs + 1;
    for (;;) {
        if (stopped)
            return true;
        if (timeoutMs != waitForever && --checksLeft == 0)
            return false;
        threadprim::sleepMs(pollMs);
    }
}

void HThread::releaseHandle() {
    threadprim::closeThread(handle_);
}

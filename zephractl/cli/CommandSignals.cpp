#include "CommandSignals.h"

#include <atomic>
#include <csignal>

namespace {
// Set by the handlers, read by the command's threads: lock-free atomics are
// both async-signal-safe and free of a data race between the threads.
std::atomic<int> stopSignalled{0};
std::atomic<int> hangupSignalled{0};
static_assert(std::atomic<int>::is_always_lock_free);

extern "C" void onStopSignal(int) {
    stopSignalled = 1;
}
#ifdef SIGHUP
extern "C" void onHangup(int) {
    hangupSignalled = 1;
}
#endif
} // namespace

CommandSignals::CommandSignals(bool reopenOnHangup) {
    stopSignalled = 0;
    hangupSignalled = 0;
    previousInt_ = std::signal(SIGINT, onStopSignal);
    previousTerm_ = std::signal(SIGTERM, onStopSignal);
#ifdef SIGHUP
    if (reopenOnHangup) {
        previousHup_ = std::signal(SIGHUP, onHangup);
        hangupHandled_ = true;
    }
#else
    (void)reopenOnHangup;
#endif
}

CommandSignals::~CommandSignals() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
#ifdef SIGHUP
    if (hangupHandled_)
        std::signal(SIGHUP, previousHup_);
#endif
}

bool CommandSignals::stopRequested() const {
    return stopSignalled != 0;
}

bool CommandSignals::takeReopenRequest() {
    return hangupSignalled.exchange(0) != 0;
}

#pragma once

#include <cstdint>

// How a device port paces its reader and bounds its writes; every backend of
// a port takes it. The defaults are the programmer's: a 10 ms pause after
// every read and another after a read that had to wait, and synchronous writes.
struct HIDDeviceTiming {
    // 0: no pause; the reader then blocks until a report arrives or the device closes.
    uint32_t readPauseMs = 10;
    // After a read that failed (the supply gone): the wait before the next
    // try, cut short by close.
    uint32_t failedReadWaitMs = 10;
    // Longest wait for a write to complete, after which it is cancelled; 0:
    // synchronous writes without a limit.
    uint32_t writeTimeoutMs = 0;
    // A read that finds the device gone also tells the bound link, as a failed
    // write does: for callers that wait for each reply instead of writing regularly.
    bool readNoticesRemoval = false;
    // 0: none. Otherwise the reader hands the bound link a tick about this
    // often, on its own thread, from the same wait as the reply: a caller that
    // asks for a report at a steady pace then needs no thread of its own.
    uint32_t tickMs = 0;
};

#pragma once

namespace threadprim {
struct RecursiveMutex;
}

// A recursive lock: the thread that holds it may take it again.
class HLock {
public:
    HLock();
    virtual ~HLock();

    HLock(const HLock&) = delete;
    HLock& operator=(const HLock&) = delete;

    // False means the lock was not taken: touch nothing it guards, do not unlock.
    bool lock();
    void unlock();

private:
    threadprim::RecursiveMutex* mutex_;
};

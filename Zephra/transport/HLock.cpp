/*
 * Owns one platform mutex for its whole lifetime; each successful lock() needs one unlock().
 */
#include "HLock.h"

#include "ThreadPrimitives.h"

HLock::HLock() : mutex_(threadprim::createRecursiveMutex()) {}

HLock::~HLock() {
    threadprim::destroyRecursiveMutex(mutex_);
}

bool HLock::lock() {
    return threadprim::enterMutex(mutex_);
}

void HLock::unlock() {
    threadprim::leaveMutex(mutex_);
}

#pragma once

// The few operating-system calls the support primitives make; one
// implementation per platform, chosen at build time.

#include <cstdint>

namespace threadprim {

using ThreadEntry = unsigned (*)(void* parameter);

// Opaque thread handle: a HANDLE on Windows, a pthread_t on POSIX.
struct ThreadHandle {
    uintptr_t value = 0;
    bool valid = false;
};

// Starts entry(parameter) on a new thread with the platform's small stack.
bool createThread(ThreadHandle& handle, ThreadEntry entry, void* parameter);
// Waits until the thread has ended.
void joinThread(ThreadHandle& handle);
// Releases the handle. On POSIX this joins, so no thread is ever left
// unreclaimed; callers only close a handle once the body has finished.
void closeThread(ThreadHandle& handle);

void sleepMs(uint32_t ms);

// A recursive mutual-exclusion lock.
struct RecursiveMutex;
RecursiveMutex* createRecursiveMutex();
bool enterMutex(RecursiveMutex* mutex);
void leaveMutex(RecursiveMutex* mutex);
void destroyRecursiveMutex(RecursiveMutex* mutex);

} // namespace threadprim

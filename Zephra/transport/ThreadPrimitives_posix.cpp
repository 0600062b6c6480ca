/*
 * Implements the thread, sleep and mutex calls on pthreads. createThread hands the entry and its
 * parameter to the new thread in a heap record, which threadMain copies and frees before running
 * the entry. joinThread reaps the thread and clears the handle, so a later close does nothing.
 */
#include "ThreadPrimitives.h"

#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace threadprim {

namespace {
struct EntryThunk {
    ThreadEntry entry;
    void* parameter;
};

void* threadMain(void* p) {
    EntryThunk thunk = *static_cast<EntryThunk*>(p);
    delete static_cast<EntryThunk*>(p);
    thunk.entry(thunk.parameter);
    return nullptr;
}

// The smallest stack the system allows; sanitizer runtimes need more room.
size_t smallStackSize() {
    long minimum = sysconf(_SC_THREAD_STACK_MIN);
    // sysconf returns -1 when it has no figure to give, and 16384 bytes are used then.
    size_t size = minimum > 0 ? static_cast<size_t>(minimum) : 16384;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    size *= 16;
#endif
    return size;
}
} // namespace

bool createThread(ThreadHandle& handle, ThreadEntry entry, void* parameter) {
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, smallStackSize());
    auto* thunk = new EntryThunk{entry, parameter};
    pthread_t thread;
    int rc = pthread_create(&thread, &attr, threadMain, thunk);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        // No thread started, so threadMain will not free the record.
        delete thunk;
        handle = {};
        return false;
    }
    handle.value = static_cast<uintptr_t>(thread);
    handle.valid = true;
    return true;
}

void joinThread(ThreadHandle& handle) {
    if (handle.valid) {
        pthread_join(static_cast<pthread_t>(handle.value), nullptr);
        handle = {};
    }
}

void closeThread(ThreadHandle& handle) {
    joinThread(handle);
}

void sleepMs(uint32_t ms) {
    timespec t{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal can end nanosleep early; the time remaining is written back to t, so the loop
    // sleeps only the rest.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

struct RecursiveMutex {
    pthread_mutex_t mutex;
};

RecursiveMutex* createRecursiveMutex() {
    auto* m = new RecursiveMutex;
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    // With this type the holder can lock again; each lock then needs its own unlock.
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&m->mutex, &attr);
    pthread_mutexattr_destroy(&attr);
    return m;
}

bool enterMutex(RecursiveMutex* mutex) {
    return pthread_mutex_lock(&mutex->mutex) == 0;
}

void leaveMutex(RecursiveMutex* mutex) {
    pthread_mutex_unlock(&mutex->mutex);
}

void destroyRecursiveMutex(RecursiveMutex* mutex) {
    pthread_mutex_destroy(&mutex->mutex);
    delete mutex;
}

} // namespace threadprim

/*
 * Implements the thread, sleep and mutex calls on the Win32 API. A heap record carries the entry
 * and its parameter to the new thread, which copies and frees it. joinThread only waits and leaves
 * the handle valid, so closeThread must follow to release it.
 */
#include "ThreadPrimitives.h"

#include <windows.h>

namespace threadprim {

namespace {
struct EntryThunk {
    ThreadEntry entry;
    void* parameter;
};

DWORD WINAPI threadMain(LPVOID p) {
    EntryThunk thunk = *static_cast<EntryThunk*>(p);
    delete static_cast<EntryThunk*>(p);
    return thunk.entry(thunk.parameter);
}
} // namespace

bool createThread(ThreadHandle& handle, ThreadEntry entry, void* parameter) {
    auto* thunk = new EntryThunk{entry, parameter};
    HANDLE h = CreateThread(nullptr, 4096, threadMain, thunk, 0, nullptr);
    if (h == nullptr) {
        // The thread that would have freed the record never started.
        delete thunk;
        handle = {};
        return false;
    }
    handle.value = reinterpret_cast<uintptr_t>(h);
    handle.valid = true;
    return true;
}

void joinThread(ThreadHandle& handle) {
    if (handle.valid)
        WaitForSingleObject(reinterpret_cast<HANDLE>(handle.value), INFINITE);
}

void closeThread(ThreadHandle& handle) {
    if (handle.valid)
        CloseHandle(reinterpret_cast<HANDLE>(handle.value));
    // Clearing the handle makes a second close do nothing.
    handle = {};
}

void sleepMs(uint32_t ms) {
    Sleep(ms);
}

struct RecursiveMutex {
    CRITICAL_SECTION section;
};

RecursiveMutex* createRecursiveMutex() {
    auto* m = new RecursiveMutex;
    InitializeCriticalSection(&m->section);
    return m;
}

// EnterCriticalSection cannot fail on the Windows versions we support.
bool enterMutex(RecursiveMutex* mutex) {
    // A critical section counts entries by its owning thread, so nested entries succeed and need
    // as many leaves.
    EnterCriticalSection(&mutex->section);
    return true;
}

void leaveMutex(RecursiveMutex* mutex) {
    LeaveCriticalSection(&mutex->section);
}

void destroyRecursiveMutex(RecursiveMutex* mutex) {
    DeleteCriticalSection(&mutex->section);
    delete mutex;
}

} // namespace threadprim

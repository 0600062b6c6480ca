#pragma once

#include <filesystem>

// Threads of this process, where the system tells; -1 elsewhere, and under
// ThreadSanitizer, whose runtime starts a thread of its own along the way.
inline int processThreadCount() {
#if defined(__linux__) && !defined(__SANITIZE_THREAD__)
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) {
        (void)entry;
        ++count;
    }
    return count;
#else
    return -1;
#endif
}

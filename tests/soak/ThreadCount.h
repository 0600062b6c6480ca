#pragma once

#include <filesystem>

// Threads of this process, where the system tells; -1 elsewhere.
inline int processThreadCount() {
#ifdef __linux__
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

#pragma once

#include <string>

// Options that every command takes: which supply, and how long to wait for it.
struct GlobalOptions {
    std::string device;   // --device PATH; empty: the single supply present
    int timeoutMs = 1000; // --timeout MS, for each exchange with the supply
};

#pragma once

// Helpers of the HID tests: standard input from a text, a link that records
// what the device delivers, and waiting for a condition.

#include "HIDInterface.h"
#include "HThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

using Bytes = std::vector<unsigned char>;

// Makes standard input read `text`.
inline void feedStdin(const std::string& text) {
    static int serial = 0;
    auto path = std::filesystem::temp_directory_path() /
                ("zephra-hid-stdin-" + std::to_string(++serial) + ".txt");
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_NE(std::freopen(path.string().c_str(), "r", stdin), nullptr);
}

// Polls `condition` every millisecond for up to `ms` milliseconds.
inline bool waitFor(const std::function<bool()>& condition, int ms = 3000) {
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        threadprim::sleepMs(1);
    }
    return true;
}

// A link that keeps a copy of every report and counts disconnects; onTick,
// if given, runs at each of the device's ticks.
class RecordingLink : public HIDInterface {
public:
    explicit RecordingLink(HIDPort* device, std::function<void(HIDPort&)> onTick = {})
        : HIDInterface(device), onTick_(std::move(onTick)) {
        bindDevice();
    }
    ~RecordingLink() override { unbindDevice(); }

    void onReport(HArray& report) override {
        std::lock_guard<std::mutex> guard(mutex_);
        reports_.emplace_back(report.data, report.data + report.length);
    }
    void onDisconnect() override { ++disconnects; }
    void onTick() override {
        if (onTick_)
            onTick_(*device);
    }

    std::vector<Bytes> reports() {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_;
    }
    size_t reportCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return reports_.size();
    }

    std::atomic<int> disconnects{0};

private:
    const std::function<void(HIDPort&)> onTick_;
    std::mutex mutex_;
    std::vector<Bytes> reports_;
};

// A message of the given bytes.
inline HArray* message(const Bytes& bytes) {
    auto* m = new HArray;
    m->assign(static_cast<int32_t>(bytes.size()), bytes.data());
    return m;
}

// The given bytes followed by zeros up to `length`.
inline Bytes padded(Bytes bytes, size_t length = 24) {
    bytes.resize(length, 0);
    return bytes;
}

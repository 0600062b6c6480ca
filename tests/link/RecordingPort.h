#pragma once

#include "HIDPort.h"

#include <atomic>
#include <mutex>
#include <vector>

// A device stand-in for the link: records every written report padded to 24
// bytes, as the device pads it, and can fail writes as a removed device does.
class RecordingPort : public HIDPort {
public:
    bool write(const HArray& message) override {
        std::vector<unsigned char> report(24, 0);
        for (int32_t i = 0; i < message.length && i < 24; ++i)
            report[i] = message.data[i];
        {
            std::lock_guard<std::mutex> guard(mutex_);
            written_.push_back(report);
        }
        if (!gone)
            return true;
        if (connected.exchange(false))
            notifyDisconnect();
        return false;
    }

    std::vector<std::vector<unsigned char>> written() {
        std::lock_guard<std::mutex> guard(mutex_);
        return written_;
    }

    std::atomic<bool> gone{false};
    std::atomic<bool> connected{true};

private:
    std::mutex mutex_;
    std::vector<std::vector<unsigned char>> written_;
};

inline std::vector<unsigned char> wire(std::initializer_list<unsigned char> head) {
    std::vector<unsigned char> report(head);
    report.resize(24, 0);
    return report;
}

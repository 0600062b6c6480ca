#pragma once

#include "SimConfig.h"
#include "SimSupply.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One virtual supply on Windows' own HID stack: plugging it creates a device
// node that the virtual-supply driver serves, and this object answers the
// host's output reports with the simulated supply model, as the simulated bus
// does, until the cable is pulled. One at a time per machine.
class VirtualSupply {
public:
    using Clock = std::chrono::steady_clock;

    // `infPath`: the driver's INF, with ZephraVSupply.sys beside it.
    explicit VirtualSupply(std::wstring infPath);
    ~VirtualSupply();
    VirtualSupply(const VirtualSupply&) = delete;
    VirtualSupply& operator=(const VirtualSupply&) = delete;

    // Plugs a supply in and returns once programs can find it; false with the
    // reason in `error`. A supply still plugged is pulled first.
    bool plug(const SimSupplyConfig& config, std::string& error);
    // Pulls the cable: the read under way and later writes fail with "not
    // connected" (1167), as on Windows; the device node stays.
    void pull();
    // Pulls the cable, then removes the device node once a host write has
    // been refused or `grace` has passed, and returns when it is gone. (Wine
    // fails I/O on a removed node with "access denied" where Windows says
    // "not connected", so the node stays until a writer has seen the pull.)
    void unplug(std::chrono::milliseconds grace = std::chrono::milliseconds(3000));
    bool plugged() const;
    // Waits until the cable is pulled, by unplug() or by another process.
    void waitUntilPulled();

    // Every report on the wire since the plug or the last clear, in wire order.
    std::vector<SimWireRecord> wireLog();
    void clearWireLog();
    // Also appends each wire record as a line to this file; empty: none.
    void setWireLogFile(const std::string& path);
    uint16_t parameter(uint8_t index, uint8_t size);
    // The last status report the supply sent; empty before the first.
    SimSupply::Report lastStatus();

private:
    struct Scheduled {
        Clock::time_point due;
        SimSupply::Report report;
    };

    void receiveLoop(void* control);
    void sendLoop(void* control);
    void record(bool toDevice, const uint8_t* bytes, size_t length);
    double seconds(Clock::time_point now) const;

    std::wstring infPath_;
    SimSupplyConfig config_;
    std::unique_ptr<SimSupply> model_;
    Clock::time_point pluggedAt_;
    Clock::time_point nextHistory_;
    std::deque<Scheduled> outgoing_;
    std::deque<SimWireRecord> wireLog_;
    std::string wireLogFile_;
    SimSupply::Report lastStatus_;
    bool plugged_ = false;
    bool stopping_ = false;
    bool pulled_ = false;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    void* receiveHandle_ = nullptr;
    void* sendHandle_ = nullptr;
    std::thread receiver_;
    std::thread sender_;
};

#pragma once

#include "HIDInterface.h"
#include "HList.h"
#include "HLock.h"
#include "MessageKinds.h"

#include <cstdint>
#include <functional>

// Command bytes of outgoing reports.
enum : unsigned char {
    commandStatusRequest = 0x81,
    commandParameter = 0xA4,
    parameterRead = 0xA1,
    parameterWrite = 0xA0,
};

// The supply's protocol: builds every outgoing report and queues every
// incoming one, and the disconnect message, for the window to take in order.
class HIDZephra : public HIDInterface {
public:
    // onQueued, if given, runs with the link on the thread that queued a
    // message, right after queueing it, so a consumer can take it at once;
    // onTick, if given, runs with the link at each tick of the device.
    explicit HIDZephra(HIDPort* device, std::function<void(HIDZephra&)> onQueued = {},
                       std::function<void(HIDZephra&)> onTick = {});
    ~HIDZephra() override;

    void onReport(HArray& report) override;
    void onDisconnect() override;
    void onTick() override;

    // The oldest message, now owned by the caller, or null.
    HArray* takeMessage();

    // Sends command followed by the low byte of each of count arguments.
    void sendCommand(unsigned char command, uint32_t count = 0, const int* arguments = nullptr);
    // Parameter-read request, or parameter write of high/low (size 1: low only).
    void sendParameter(unsigned char index, unsigned char size, bool isWrite, unsigned char high,
                       unsigned char low);

    HList messages;
    HLock writeLock;

private:
    void enqueue(HArray* message);

    const std::function<void(HIDZephra&)> onQueued_;
    const std::function<void(HIDZephra&)> onTick_;
    void send(const HArray& message);
};

#include "ZephraMonitor.h"

#include "HIDDevice.h"
#include "HIDDevices.h"
#include "HIDZephra.h"
#include "SupplyIdentity.h"

#include <algorithm>

ZephraMonitor::ZephraMonitor() : ZephraMonitor(Timing{}) {}

ZephraMonitor::ZephraMonitor(const Timing& timing) : timing_(timing) {}

ZephraMonitor::~ZephraMonitor() {
    stopWorker();
    disconnect();
}

bool ZephraMonitor::openDevice() {
    if (started_) {
        std::lock_guard<std::mutex> guard(stateMutex_);
        return deviceOpen_;
    }
    started_ = true;
    bool opened = connect(); // before the worker exists, so the device is not shared
    nextSearch_ = Clock::now() + timing_.searchInterval;
    start();
    return opened;
}

void ZephraMonitor::closeDevice() {
    stopWorker();
    disconnect();
    started_ = false;
}

bool ZephraMonitor::isConnected() const {
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(stateMutex_);
    return deviceOpen_ && lastReport_ && now - *lastReport_ < timing_.reportTimeout;
}

MonitorSnapshot ZephraMonitor::snapshot() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return snapshot_;
}

ZephraMonitor::Clock::time_point ZephraMonitor::lastReport() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return lastReport_.value_or(Clock::time_point{});
}

ZephraMonitor::Clock::time_point ZephraMonitor::lastHeard() const {
    return std::max(openedAt_, lastReport());
}

void ZephraMonitor::run() {
    while (running) {
        Clock::time_point now = Clock::now();
        if (device_ == nullptr && now >= nextSearch_) {
            connect();
            nextSearch_ = Clock::now() + timing_.searchInterval;
        }
        if (device_ != nullptr && (supplyGone_ || now - lastHeard() >= timing_.reportTimeout)) {
            disconnect();
            nextSearch_ = now + timing_.searchInterval;
        }
        if (device_ != nullptr && !firstRequestSent_) {
            // The reader's ticks ask from then on.
            link_->sendCommand(commandStatusRequest);
            firstRequestSent_ = true;
        }
        // While a supply answers, the worker wakes only once per report
        // timeout to see that it still does (or when told it is gone).
        waitForWork(device_ != nullptr ? lastHeard() + timing_.reportTimeout : nextSearch_);
    }
}

void ZephraMonitor::waitForWork(Clock::time_point due) {
    wakeUp_.waitUntil(due);
}

void ZephraMonitor::wake() {
    wakeUp_.notify();
}

void ZephraMonitor::stopWorker() {
    running = false;
    wake();
    finishThread();
}

bool ZephraMonitor::connect() {
    HIDDevices devices;
    HIDDescriptor* descriptor = nullptr;
    for (uint16_t productId : supplyProductIds) {
        descriptor = devices.find(supplyManufacturer, supplyProduct, productId);
        if (descriptor != nullptr)
            break;
    }
    if (descriptor == nullptr)
        return false;
    auto* device = new HIDDevice(descriptor, deviceTiming());
    if (!device->isConnected) {
        delete device;
        return false;
    }
    // A new session: the scale set follows the firmware of the supply now opened.
    reports_ = std::make_unique<SupplyReports>();
    device_ = device;
    supplyGone_ = false;
    {
        // Nothing of an earlier supply stays; reports of this one are
        // published from now on, and none arrives before its link is bound.
        std::lock_guard<std::mutex> guard(stateMutex_);
        lastReport_.reset();
        snapshot_ = MonitorSnapshot{};
        deviceOpen_ = true;
    }
    openedAt_ = Clock::now();
    firstRequestSent_ = false;
    // Each message is decoded on the thread that queues it, so a report
    // reaches the snapshot without waking the worker.
    link_ = new HIDZephra(
        device_, [this](HIDZephra& link) { onMessageQueued(link); },
        [this](HIDZephra& link) { onTick(link); });
    return true;
}

void ZephraMonitor::disconnect() {
    {
        // From here on a delivery still under way publishes nothing.
        std::lock_guard<std::mutex> guard(stateMutex_);
        deviceOpen_ = false;
        lastReport_.reset();
        snapshot_ = MonitorSnapshot{};
    }
    // The link goes first: it unbinds from the device, waiting out a delivery
    // under way.
    delete link_;
    link_ = nullptr;
    delete device_;
    device_ = nullptr;
    reports_.reset();
}

HIDDeviceTiming ZephraMonitor::deviceTiming() const {
    HIDDeviceTiming device;
    device.readPauseMs = 0; // the reader sleeps in its read until a report or a close
    device.failedReadWaitMs = static_cast<uint32_t>(timing_.requestInterval.count());
    device.writeTimeoutMs = static_cast<uint32_t>(timing_.writeTimeout.count());
    device.tickMs = static_cast<uint32_t>(timing_.requestInterval.count());
    return device;
}

void ZephraMonitor::onTick(HIDZephra& link) {
    if (!supplyGone_)
        link.sendCommand(commandStatusRequest);
}

void ZephraMonitor::onMessageQueued(HIDZephra& link) {
    if (!takeMessages(link)) {
        supplyGone_ = true;
        wake();
    }
}

bool ZephraMonitor::takeMessages(HIDZephra& link) {
    // The reader queues reports and the worker the disconnect message; both
    // read them through the session's reports, which keep its scale set.
    bool present = true;
    while (HArray* message = link.takeMessage()) {
        std::optional<SupplyEvent> event = reports_->read(message->data, message->length);
        delete message;
        if (event && std::holds_alternative<GoneEvent>(*event))
            present = false;
        if (!event || !std::holds_alternative<StatusEvent>(*event))
            continue;
        const StatusReading& reading = std::get<StatusEvent>(*event).reading;
        MonitorSnapshot latest{reading.inputVoltage,
                               reading.ignitionVoltage,
                               reading.rail3V3,
                               reading.rail5V,
                               reading.rail12V,
                               static_cast<int8_t>(reading.temperature),
                               static_cast<uint8_t>(reading.firmwareMajor),
                               static_cast<uint8_t>(reading.firmwareMinor),
                               static_cast<uint8_t>(reading.mode)};
        onReadingDecoded();
        Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(stateMutex_);
        if (!deviceOpen_)
            continue; // dropped while this report was decoded
        snapshot_ = latest;
        lastReport_ = now;
    }
    return present;
}

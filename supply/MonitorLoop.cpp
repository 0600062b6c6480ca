#include "MonitorLoop.h"

#include "HIDZephra.h"

#include <algorithm>
#include <string>

MonitorLoop::MonitorLoop(const Settings& settings) : settings_(settings) {}

MonitorLoop::~MonitorLoop() {
    stopWorker();
    disconnect();
}

bool MonitorLoop::open() {
    if (started_) {
        std::lock_guard<std::mutex> guard(stateMutex_);
        return deviceOpen_;
    }
    started_ = true;
    bool opened = connect(); // before the worker exists, so the port is not shared
    nextSearch_ = Clock::now() + settings_.timing.searchInterval;
    start();
    return opened;
}

void MonitorLoop::close() {
    stopWorker();
    disconnect();
    started_ = false;
}

bool MonitorLoop::isConnected() const {
    Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> guard(stateMutex_);
    return deviceOpen_ && lastReport_ && now - *lastReport_ < settings_.timing.reportTimeout;
}

StatusReading MonitorLoop::reading() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return reading_;
}

MonitorLoop::Clock::time_point MonitorLoop::lastReport() const {
    std::lock_guard<std::mutex> guard(stateMutex_);
    return lastReport_.value_or(Clock::time_point{});
}

MonitorLoop::Clock::time_point MonitorLoop::lastHeard() const {
    return std::max(openedAt_, lastReport());
}

void MonitorLoop::run() {
    const Timing& timing = settings_.timing;
    while (running) {
        Clock::time_point now = Clock::now();
        if (port_ == nullptr && now >= nextSearch_) {
            connect();
            nextSearch_ = Clock::now() + timing.searchInterval;
        }
        if (port_ != nullptr && (supplyGone_ || now - lastHeard() >= timing.reportTimeout)) {
            disconnect();
            nextSearch_ = now + timing.searchInterval;
        }
        if (port_ != nullptr && !firstRequestSent_) {
            // The reader's ticks ask from then on.
            link_->sendCommand(commandStatusRequest);
            firstRequestSent_ = true;
        }
        // While a supply answers, the worker wakes only once per report
        // timeout to see that it still does (or when told it is gone).
        waitForWork(port_ != nullptr ? lastHeard() + timing.reportTimeout : nextSearch_);
    }
}

void MonitorLoop::waitForWork(Clock::time_point due) {
    wakeUp_.waitUntil(due);
}

void MonitorLoop::wake() {
    wakeUp_.notify();
}

void MonitorLoop::stopWorker() {
    running = false;
    wake();
    finishThread();
}

bool MonitorLoop::connect() {
    const SupplySearch search = chooseSupply(findSupplies(), settings_.choice);
    if (search.outcome != SearchOutcome::chosen)
        return false;
    std::string error;
    std::unique_ptr<HIDPort> port = openSupply(search.chosen.path, error, portPacing());
    if (port == nullptr)
        return false;
    // A new session: the scale set follows the firmware of the supply now opened.
    reports_ = std::make_unique<SupplyReports>();
    port_ = std::move(port);
    supplyGone_ = false;
    {
        // Nothing of an earlier supply stays; reports of this one are
        // published from now on, and none arrives before its link is bound.
        std::lock_guard<std::mutex> guard(stateMutex_);
        lastReport_.reset();
        reading_ = StatusReading{};
        deviceOpen_ = true;
    }
    openedAt_ = Clock::now();
    firstRequestSent_ = false;
    // Each message is decoded on the thread that queues it, so a report
    // reaches the getters without waking the worker.
    link_ = std::make_unique<HIDZephra>(
        port_.get(), [this](HIDZephra& link) { onMessageQueued(link); },
        [this](HIDZephra& link) { onTick(link); });
    return true;
}

void MonitorLoop::disconnect() {
    {
        // From here on a delivery still under way publishes nothing.
        std::lock_guard<std::mutex> guard(stateMutex_);
        deviceOpen_ = false;
        lastReport_.reset();
        reading_ = StatusReading{};
    }
    // The link goes first: it unbinds from the port, waiting out a delivery
    // under way.
    link_.reset();
    port_.reset();
    reports_.reset();
}

HIDDeviceTiming MonitorLoop::portPacing() const {
    const Timing& timing = settings_.timing;
    HIDDeviceTiming pacing;
    pacing.readPauseMs = 0; // the reader sleeps in its read until a report or a close
    pacing.failedReadWaitMs = static_cast<uint32_t>(timing.requestInterval.count());
    pacing.writeTimeoutMs = static_cast<uint32_t>(timing.writeTimeout.count());
    pacing.readNoticesRemoval = settings_.readNoticesRemoval;
    pacing.tickMs = static_cast<uint32_t>(timing.requestInterval.count());
    return pacing;
}

void MonitorLoop::onTick(HIDZephra& link) {
    if (!supplyGone_)
        link.sendCommand(commandStatusRequest);
}

void MonitorLoop::onMessageQueued(HIDZephra& link) {
    if (!takeMessages(link)) {
        supplyGone_ = true;
        wake();
    }
}

bool MonitorLoop::takeMessages(HIDZephra& link) {
    // The reader queues reports and the port's writer the disconnect message;
    // both read them through the session's reports, which keep its scale set.
    bool present = true;
    while (HArray* message = link.takeMessage()) {
        std::optional<SupplyEvent> event = reports_->read(message->data, message->length);
        delete message;
        if (event && std::holds_alternative<GoneEvent>(*event))
            present = false;
        if (!event || !std::holds_alternative<StatusEvent>(*event))
            continue;
        const StatusReading& reading = std::get<StatusEvent>(*event).reading;
        onReadingDecoded();
        Clock::time_point now = Clock::now();
        std::lock_guard<std::mutex> guard(stateMutex_);
        if (!deviceOpen_)
            continue; // dropped while this report was decoded
        reading_ = reading;
        lastReport_ = now;
    }
    return present;
}

/*
 * Plays a simulated supply behind a real HID device: the driver passes the host's reports up, a
 * SimSupply model answers them, and the answers go back down. Plugging in creates the node, waits
 * until it can be used, and starts one thread per direction. The receiving thread feeds the model
 * and queues its answers with a due time; the sending thread delivers them and adds periodic
 * history reports. The mutex guards the model, queue, logs and flags that both threads and the
 * callers share, and a condition variable announces changes to them.
 */
#include "VirtualSupply.h"

#include "DeviceNode.h"
#include "VSupplyControl.h"

#include <windows.h>

#include <cstdio>

namespace {
HANDLE openControl() {
    return CreateFileA(VSUPPLY_CONTROL_PATH, GENERIC_READ | GENERIC_WRITE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
}

// The wire log keeps the latest records only, as the simulated bus's does.
constexpr size_t wireLogLimit = 100000;

// Waits up to `ms` for the condition, checking every 5 ms.
template <typename Condition> bool waitFor(Condition condition, int ms) {
    // The condition is tested before each sleep and once at the limit: 0 ms gives a single test,
    // 12 ms gives tests at 0, 5 and 10. Time spent inside the condition is not counted.
    for (int waited = 0; waited <= ms; waited += 5) {
        if (condition())
            return true;
        Sleep(5);
    }
    return false;
}
} // namespace

VirtualSupply::VirtualSupply(std::wstring infPath) : infPath_(std::move(infPath)) {}

VirtualSupply::~VirtualSupply() {
    unplug();
}

bool VirtualSupply::plug(const SimSupplyConfig& config, std::string& error) {
    unplug(std::chrono::milliseconds(0));
    vsupply::removeNodes(); // left over by a process that ended without pulling
    if (!vsupply::storeIdentity(config, error) || !vsupply::addNode(infPath_, error))
        return false;
    HANDLE receive = INVALID_HANDLE_VALUE;
    HANDLE send = INVALID_HANDLE_VALUE;
    // Handles opened in one round are kept for the next, and only the missing one is retried. Two
    // are needed because they are opened for synchronous use: Windows handles requests on such a
    // handle one at a time, so a waiting take would hold up a send.
    const bool ready = waitFor(
        [&] {
            if (receive == INVALID_HANDLE_VALUE)
                receive = openControl();
            if (send == INVALID_HANDLE_VALUE)
                send = openControl();
            return receive != INVALID_HANDLE_VALUE && send != INVALID_HANDLE_VALUE &&
                   vsupply::interfacePresent();
        },
        10000);
    if (!ready) {
        error = "the virtual supply did not appear within 10 s";
        if (receive != INVALID_HANDLE_VALUE)
            CloseHandle(receive);
        if (send != INVALID_HANDLE_VALUE)
            CloseHandle(send);
        vsupply::removeNodes();
        return false;
    }
    {
        // All shared state is reset before the threads start, so neither sees the queue, times or
        // flags of an earlier plug.
        std::lock_guard<std::mutex> lock(mutex_);
        config_ = config;
        model_ = std::make_unique<SimSupply>(config);
        pluggedAt_ = Clock::now();
        nextHistory_ = pluggedAt_ + std::chrono::milliseconds(config.historyIntervalMs);
        outgoing_.clear();
        wireLog_.clear();
        lastStatus_.clear();
        plugged_ = true;
        stopping_ = false;
        pulled_ = false;
    }
    receiveHandle_ = receive;
    sendHandle_ = send;
    receiver_ = std::thread(&VirtualSupply::receiveLoop, this, receive);
    sender_ = std::thread(&VirtualSupply::sendLoop, this, send);
    return true;
}

// Only tells the driver; the threads, handles and node stay until unplug().
void VirtualSupply::pull() {
    if (sendHandle_ == nullptr)
        return;
    DWORD bytes = 0;
    DeviceIoControl(static_cast<HANDLE>(sendHandle_), IOCTL_VSUPPLY_UNPLUG, nullptr, 0, nullptr, 0,
                    &bytes, nullptr);
}

void VirtualSupply::unplug(std::chrono::milliseconds grace) {
    // A joinable receiver marks a plugged supply, so a repeated call does nothing.
    if (!receiver_.joinable())
        return;
    pull();
    // Gives the host time to notice the pull: ends early once the driver has refused a write or no
    // longer answers the query.
    waitFor(
        [this] {
            VSupplyState state{};
            DWORD bytes = 0;
            return !DeviceIoControl(static_cast<HANDLE>(sendHandle_), IOCTL_VSUPPLY_QUERY, nullptr,
                                    0, &state, sizeof state, &bytes, nullptr) ||
                   state.refusedWrites > 0;
        },
        static_cast<int>(grace.count()));
    {
        // Set under the lock, so the sender cannot miss the notification between testing stopping_
        // and starting to wait.
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        plugged_ = false;
    }
    changed_.notify_all();
    // Both threads use the handles, so they must have ended before the handles are closed.
    receiver_.join();
    sender_.join();
    CloseHandle(static_cast<HANDLE>(receiveHandle_));
    CloseHandle(static_cast<HANDLE>(sendHandle_));
    receiveHandle_ = sendHandle_ = nullptr;
    vsupply::removeNodes();
    // Otherwise a plug() that follows at once could take the old interface for the new one.
    waitFor([] { return !vsupply::interfacePresent(); }, 5000);
}

void VirtualSupply::waitUntilPulled() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return pulled_ || !plugged_; });
}

bool VirtualSupply::plugged() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

double VirtualSupply::seconds(Clock::time_point now) const {
    return std::chrono::duration<double>(now - pluggedAt_).count();
}

// The host's output reports, as the driver hands them over; ends when the
// cable is pulled.
void VirtualSupply::receiveLoop(void* control) {
    uint8_t report[VSUPPLY_MAX_REPORT];
    DWORD length = 0;
    while (DeviceIoControl(static_cast<HANDLE>(control), IOCTL_VSUPPLY_TAKE_OUTPUT, nullptr, 0,
                           report, sizeof report, &length, nullptr)) {
        std::lock_guard<std::mutex> lock(mutex_);
        const Clock::time_point now = Clock::now();
        record(true, report, length);
        // All answers to one report share one due time, and the delay is the same for every
        // report, so the queue stays in due order and its front is the earliest.
        for (auto& answer : model_->receive(report, length, seconds(now)))
            outgoing_.push_back({now + std::chrono::milliseconds(config_.replyDelayMs), answer});
        changed_.notify_all();
    }
    std::lock_guard<std::mutex> lock(mutex_);
    pulled_ = true;
    changed_.notify_all();
}

// Answers when they are due, and a status history now and then.
void VirtualSupply::sendLoop(void* control) {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        // The earlier of the first answer and the next history decides; an interval of 0 turns
        // history off. With neither, due stays at the maximum and the thread sleeps until
        // notified.
        Clock::time_point due = Clock::time_point::max();
        if (!outgoing_.empty())
            due = outgoing_.front().due;
        if (config_.historyIntervalMs != 0 && nextHistory_ < due)
            due = nextHistory_;
        if (Clock::now() < due) {
            if (due == Clock::time_point::max())
                changed_.wait(lock);
            else
                changed_.wait_until(lock, due);
            // Starts over after any wake-up, because a new answer or stopping_ may have changed
            // what comes next.
            continue;
        }
        SimSupply::Report report;
        // A due answer goes ahead of a history that is also due; the history follows on a later
        // round.
        bool isAnswer = !outgoing_.empty() && outgoing_.front().due <= Clock::now();
        if (isAnswer) {
            report = std::move(outgoing_.front().report);
            outgoing_.pop_front();
        } else {
            report = model_->historyReport(seconds(Clock::now()));
            // Advances from the schedule, not from the time of sending, so delays do not add up:
            // with a 100 ms interval, a report due at 1000 and sent at 1030 is followed by one due
            // at 1100.
            nextHistory_ += std::chrono::milliseconds(config_.historyIntervalMs);
        }
        // Logged as handed to the driver, so that the log and the last
        // status are current when the host has the report.
        if (!report.empty() && report[0] == 0x21)
            lastStatus_ = report;
        record(false, report.data(), report.size());
        DWORD bytes = 0;
        // The lock is released during the driver call so that the receiver and callers can go on;
        // the report is a local copy.
        lock.unlock();
        DeviceIoControl(static_cast<HANDLE>(control), IOCTL_VSUPPLY_SEND_INPUT, report.data(),
                        static_cast<DWORD>(report.size()), nullptr, 0, &bytes, nullptr);
        lock.lock();
    }
}

// The caller must hold mutex_, as both loops do. The file is closed after every line, so each
// record is written out at once, and neither the record limit nor clearWireLog() shortens it.
void VirtualSupply::record(bool toDevice, const uint8_t* bytes, size_t length) {
    SimWireRecord entry{toDevice, 1, std::vector<uint8_t>(bytes, bytes + length)};
    if (!wireLogFile_.empty()) {
        if (FILE* file = std::fopen(wireLogFile_.c_str(), "a")) {
            std::fprintf(file, "%s\n", simWireLine(entry).c_str());
            std::fclose(file);
        }
    }
    wireLog_.push_back(std::move(entry));
    if (wireLog_.size() > wireLogLimit)
        wireLog_.pop_front();
}

std::vector<SimWireRecord> VirtualSupply::wireLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    return {wireLog_.begin(), wireLog_.end()};
}

void VirtualSupply::clearWireLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    wireLog_.clear();
}

void VirtualSupply::setWireLogFile(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    wireLogFile_ = path;
}

uint16_t VirtualSupply::parameter(uint8_t index, uint8_t size) {
    std::lock_guard<std::mutex> lock(mutex_);
    // The model outlives unplug() and is replaced by the next plug(), so its values can still be
    // read after the cable is out.
    return model_ ? model_->parameter(index, size) : 0;
}

SimSupply::Report VirtualSupply::lastStatus() {
    std::lock_guard<std::mutex> lock(mutex_);
    // Empty after plug() until the first report starting with 0x21 is sent.
    return lastStatus_;
}

#include "ReadingFeed.h"
#include "HistoryCsv.h"
#include "IsoTime.h"

ReadingFeed::ReadingFeed(ReadingSource& source, const Options& options)
    : source_(source), options_(options),
      ring_(options.historyPoints > 0 ? std::make_unique<HistoryRing>(options.historyPoints)
                                      : nullptr) {}

ReadingFeed::~ReadingFeed() {
    stop();
}

bool ReadingFeed::openLog() {
    std::lock_guard lock(logMutex_);
    if (options_.csvPath.empty() || log_.isOpen())
        return true;
    std::string error;
    if (!log_.open(options_.csvPath, historyCsvHeader(), error)) {
        error_ = "the log file " + error;
        return false;
    }
    return true;
}

bool ReadingFeed::reopenLog(std::string& error) {
    std::lock_guard lock(logMutex_);
    if (options_.csvPath.empty())
        return true;
    if (!log_.reopen(error)) {
        error = "the log file " + error;
        return false;
    }
    return true;
}

bool ReadingFeed::startPolling() {
    if (!worker_.joinable())
        worker_ = std::thread([this] { run(); });
    return true;
}

void ReadingFeed::stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable())
        worker_.join();
}

bool ReadingFeed::stopping() const {
    std::lock_guard lock(mutex_);
    return stopping_;
}

void ReadingFeed::run() {
    auto due = std::chrono::steady_clock::now();
    for (;;) {
        record(source_.poll());
        due += options_.interval;
        const auto now = std::chrono::steady_clock::now();
        if (due < now)
            due = now; // a slow poll (a search, a timeout) does not cause a burst after it
        std::unique_lock lock(mutex_);
        if (changed_.wait_until(lock, due, [this] { return stopping_; }))
            return;
    }
}

void ReadingFeed::record(const SourcePoll& poll) {
    const bool connected = poll.connected && poll.status.valid;
    HistoryPoint point;
    point.timeMs = unixTimeMs();
    if (connected)
        point.reading = poll.status;
    {
        std::lock_guard lock(mutex_);
        ++latest_.sequence;
        latest_.timeMs = point.timeMs;
        latest_.connected = connected;
        latest_.status = point.reading;
        latest_.device = connected ? poll.device : std::string();
        latest_.manufacturer = connected ? poll.manufacturer : std::string();
        latest_.product = connected ? poll.product : std::string();
        latest_.limits = connected ? poll.limits : std::nullopt;
        latest_.ignition =
            latest_.limits
                ? nextIgnitionState(latest_.ignition, poll.status.ignitionVoltage, *latest_.limits)
                : IgnitionState::unknown;
        if (!connected) {
            latest_.supplyHistory.reset();
        } else if (poll.history) {
            latest_.supplyHistory = poll.history;
            latest_.supplyHistoryTimeMs = point.timeMs;
        }
        if (ring_)
            ring_->push(point);
    }
    changed_.notify_all();
    {
        std::lock_guard lock(listenersMutex_);
        for (const auto& [id, listener] : listeners_)
            listener();
    }
    std::lock_guard lock(logMutex_);
    log_.write(historyCsvLine(point));
}

LiveSample ReadingFeed::latest() const {
    std::lock_guard lock(mutex_);
    return latest_;
}

std::vector<HistoryPoint> ReadingFeed::history(int64_t sinceMs, size_t maxPoints) const {
    std::lock_guard lock(mutex_);
    return ring_ ? ring_->query(sinceMs, maxPoints) : std::vector<HistoryPoint>();
}

size_t ReadingFeed::historyCapacity() const {
    std::lock_guard lock(mutex_);
    return ring_ ? ring_->capacity() : 0;
}

size_t ReadingFeed::historyMemoryBytes() const {
    std::lock_guard lock(mutex_);
    return ring_ ? ring_->memoryBytes() : 0;
}

LiveSample ReadingFeed::waitForNewer(uint64_t sequence, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [&] { return stopping_ || latest_.sequence > sequence; });
    return latest_;
}

int ReadingFeed::addSampleListener(std::function<void()> listener) {
    std::lock_guard lock(listenersMutex_);
    listeners_.emplace_back(nextListenerId_, std::move(listener));
    return nextListenerId_++;
}

void ReadingFeed::removeSampleListener(int id) {
    std::lock_guard lock(listenersMutex_);
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->first == id) {
            listeners_.erase(it);
            return;
        }
    }
}

#include "ReadingFeed.h"
#include "HistoryCsv.h"
#include "IsoTime.h"

#include <cstdlib>

namespace {
// The wall clock moving this much more or less than the monotonic one between
// two readings was set (by NTP, GPS or a hand), not drifting.
constexpr int64_t clockStepMs = 2000;

} // namespace

ReadingFeed::ReadingFeed(ReadingSource& source, const Options& options)
    : source_(source), options_(options), power_(options.power),
      latest_(std::make_shared<const LiveSample>()),
      ring_(options.historyPoints > 0 ? std::make_unique<HistoryRing>(options.historyPoints)
                                      : nullptr) {}

ReadingFeed::~ReadingFeed() {
    stop();
}

bool ReadingFeed::openLog() {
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
    if (options_.csvPath.empty())
        return true;
    // On the writer, between two lines.
    bool reopened = false;
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    writer_.post([&] {
        std::string reason;
        const bool ok = log_.reopen(reason);
        std::lock_guard lock(mutex);
        reopened = ok;
        error = reason;
        finished = true;
        done.notify_one();
    });
    std::unique_lock lock(mutex);
    done.wait(lock, [&] { return finished; });
    if (!reopened)
        error = "the log file " + error;
    return reopened;
}

bool ReadingFeed::openHistory() {
    if (options_.stateFolder.empty() || !ring_ || store_)
        return true;
    auto store = std::make_unique<HistoryStore>(options_.stateFolder, ring_->capacity(),
                                                options_.historyFlushPeriod);
    std::vector<HistoryPoint> stored;
    if (!store->open(stored)) {
        error_ = store->error();
        return false;
    }
    if (!store->recoveryMessage().empty() && options_.log)
        options_.log(store->recoveryMessage());
    const int64_t now = wallNow(), interval = options_.interval.count();
    const std::vector<HistoryPoint> points = resumedHistory(stored, now);
    const std::optional<HistoryPoint> gap = restartGap(points, now, interval, 5 * interval);
    store_ = std::move(store);
    resumed_ = points.size();
    {
        std::lock_guard state(stateMutex_);
        for (const HistoryPoint& point : points)
            ring_->push(point);
        if (gap)
            ring_->push(*gap);
    }
    // The gap goes to the file as well: a later start reads it as history.
    if (gap)
        keep(*gap, monotonicNow(), std::nullopt);
    // The engine starts and periods of earlier runs, in the same folder.
    auto powerStore = std::make_unique<PowerStore>(options_.stateFolder, options_.keptRecords);
    std::vector<Crank> starts;
    std::vector<Period> periods;
    if (!powerStore->open(starts, periods)) {
        error_ = powerStore->error();
        return false;
    }
    if (!powerStore->recoveryMessage().empty() && options_.log)
        options_.log(powerStore->recoveryMessage());
    // The period an earlier run left under way (stopped, killed or without
    // power): ended with the computer if the off-delay had run out, else it
    // goes on, and the next reading ends it when too long has passed. Parked,
    // the countdown goes on from when that run saw the ignition go off.
    std::optional<Period> resumed;
    if (const std::optional<KeptPeriod>& kept = powerStore->unfinished()) {
        if (computerWentOff(*kept)) {
            Period period = kept->period;
            period.end = PeriodEnd::pcOff;
            if (!powerStore->add(period) && options_.log)
                options_.log(powerStore->error());
            powerStore->checkpoint(std::nullopt);
            periods.push_back(period);
        } else {
            power_.resume(kept->period, kept->stoppedAtMs.has_value(), kept->ignitionOffMs);
            resumed = kept->period;
        }
    }
    stand_ = standBefore(points, resumed           ? resumed
                                 : periods.empty() ? std::optional<Period>()
                                                   : periods.back());
    power_.setStand(stand_);
    powerStore_ = std::move(powerStore);
    std::lock_guard state(stateMutex_);
    starts_.assign(starts.begin(), starts.end());
    periods_.assign(periods.begin(), periods.end());
    if (periods_.size() > options_.keptRecords)
        periods_.pop_front();
    currentPeriod_ = resumed;
    return true;
}

bool ReadingFeed::startReading() {
    if (!reading_) {
        reading_ = true;
        writer_.start();
        {
            std::lock_guard lock(queueMutex_);
            strandStopping_ = false;
        }
        strand_ = std::thread([this] {
            strandId_ = std::this_thread::get_id();
            runStrand();
        });
        source_.start(options_.interval, [this](SourcePoll poll) { receive(std::move(poll)); });
    }
    return true;
}

void ReadingFeed::stop() {
    if (!reading_)
        return;
    source_.stop();
    reading_ = false;
    {
        std::lock_guard lock(queueMutex_);
        strandStopping_ = true; // after what is queued
    }
    queueWake_.notify_all();
    strand_.join();
    // A stop of serve does not end the period under way: it is kept with the
    // moment serve stopped, and the next start decides (openHistory()). Only
    // a period at the cut-off ends here: the supply is cutting the power.
    std::optional<KeptPeriod> kept = keptPeriod();
    if (kept)
        kept->stoppedAtMs = wallNow();
    PowerInsight::Update last;
    last.period = power_.finish();
    if (last.period && last.period->end == PeriodEnd::cutOff)
        kept.reset();
    else
        last.period.reset();
    keepPower(last);
    const bool noticed = notice_.has_value();
    notice_.reset();
    writer_.post([this, noticed, kept] {
        if (store_ && store_->lockLost())
            return; // the folder is another process's now
        if (powerStore_ && !powerStore_->checkpoint(kept) && options_.log)
            options_.log(powerStore_->error());
        if (noticed)
            removeCountdownNotice(options_.stateFolder);
        if (store_ && !store_->flush() && options_.log)
            options_.log(store_->error());
    });
    writer_.stop();
}

void ReadingFeed::settle() {
    {
        std::unique_lock lock(queueMutex_);
        queueIdle_.wait(lock, [this] { return queue_.empty() && !strandBusy_; });
    }
    writer_.drain();
}

namespace {
HistoryPoint pointOf(const LiveSample& sample) {
    return {sample.timeMs, sample.status};
}
} // namespace

void ReadingFeed::receive(SourcePoll poll) {
    // What the supply said goes into the snapshot as it came: moved, not copied.
    Arrival arrival{std::make_shared<LiveSample>(), std::nullopt, monotonicNow(), {}};
    LiveSample& sample = *arrival.sample;
    if (poll.connected && poll.status.valid) {
        arrival.history = std::move(poll.history);
        static_cast<SupplyReading&>(sample) = std::move(poll);
    }
    sample.timeMs = wallNow();
    {
        std::lock_guard lock(queueMutex_);
        if (queue_.size() >= strandQueueLimit) {
            // The strand is that far behind: the newest waiting reading gives
            // way to this one, and only its point is kept.
            Arrival& newest = queue_.back();
            arrival.before = std::move(newest.before);
            arrival.before.push_back(pointOf(*newest.sample));
            newest = std::move(arrival);
        } else {
            queue_.push_back(std::move(arrival));
        }
    }
    queueWake_.notify_one();
}

void ReadingFeed::runStrand() {
    std::unique_lock lock(queueMutex_);
    for (;;) {
        queueWake_.wait(lock, [this] { return strandStopping_ || !queue_.empty(); });
        if (queue_.empty())
            return;
        Arrival arrival = std::move(queue_.front());
        queue_.pop_front();
        strandBusy_ = true;
        lock.unlock();
        publish(arrival);
        lock.lock();
        strandBusy_ = false;
        if (queue_.empty())
            queueIdle_.notify_all();
    }
}

int64_t ReadingFeed::wallNow() const {
    return options_.wallClockMs ? options_.wallClockMs() : unixTimeMs();
}

std::chrono::steady_clock::time_point ReadingFeed::monotonicNow() const {
    if (!options_.monotonicMs)
        return std::chrono::steady_clock::now();
    return std::chrono::steady_clock::time_point(std::chrono::milliseconds(options_.monotonicMs()));
}

void ReadingFeed::noticeClockStep(int64_t wallMs, std::chrono::steady_clock::time_point monotonic) {
    if (lastClocks_) {
        const int64_t passedMs =
            std::chrono::duration_cast<std::chrono::milliseconds>(monotonic - lastClocks_->second)
                .count();
        const int64_t stepMs = wallMs - lastClocks_->first - passedMs;
        if (std::abs(stepMs) > clockStepMs)
            power_.clockStepped(stepMs);
    }
    lastClocks_.emplace(wallMs, monotonic);
}

// With each history batch: what the period files could not take before, and
// the period under way, so that a kill loses no more of it than of the history.
std::optional<KeptPeriod> ReadingFeed::keptPeriod() const {
    const std::optional<Period> current = power_.currentPeriod();
    if (!current)
        return std::nullopt;
    std::optional<int64_t> ignitionOff;
    if (current->kind == PeriodKind::parked)
        ignitionOff = power_.ignitionOffMs();
    return KeptPeriod{*current, std::nullopt, offDelaySeconds_, ignitionOff};
}

void ReadingFeed::checkpointPower(const std::optional<KeptPeriod>& current) {
    if (!powerStore_)
        return;
    const bool pending = powerStore_->pending();
    bool ok = !pending || powerStore_->retry();
    if (pending && ok && options_.log)
        options_.log("the engine starts and periods are written to the state folder again");
    ok = powerStore_->checkpoint(current) && ok;
    if (!ok && options_.log)
        options_.log(powerStore_->error());
}

void ReadingFeed::keep(const HistoryPoint& point, std::chrono::steady_clock::time_point now,
                       const std::optional<KeptPeriod>& current) {
    const bool wasFailing = store_->failing();
    const bool batch = store_->add(point, now);
    if (batch && !store_->lockLost())
        checkpointPower(current);
    if (const std::string news = store_->news(); !news.empty() && options_.log)
        options_.log(news);
    if (store_->lockLost() && !lostSaid_) {
        lostSaid_ = true;
        if (options_.stateLost)
            options_.stateLost(store_->error());
        else if (options_.log)
            options_.log(store_->error() + ": the history is no longer written there");
        return;
    }
    if (!options_.log || store_->failing() == wasFailing)
        return;
    options_.log(store_->failing()
                     ? store_->error() + "; the history is kept in memory meanwhile"
                     : "the history is written to the state file '" + store_->path() + "' again");
}

void ReadingFeed::pushPoint(const HistoryPoint& point,
                            std::chrono::steady_clock::time_point monotonic) {
    {
        std::lock_guard state(stateMutex_);
        if (ring_)
            ring_->push(point);
    }
    writer_.post([this, point, monotonic, current = keptPeriod()] {
        if (log_.isOpen())
            log_.write(historyCsvLine(point));
        if (store_)
            keep(point, monotonic, current);
    });
}

void ReadingFeed::pushSnapshot(const Snapshot& snapshot,
                               std::chrono::steady_clock::time_point monotonic) {
    {
        std::lock_guard state(stateMutex_);
        if (ring_)
            ring_->push(pointOf(*snapshot));
    }
    writer_.post([this, snapshot, monotonic, current = keptPeriod()] {
        if (log_.isOpen())
            log_.write(historyCsvLine(*snapshot));
        if (store_)
            keep(pointOf(*snapshot), monotonic, current);
    });
}

void ReadingFeed::publish(Arrival& arrival) {
    for (const HistoryPoint& point : arrival.before)
        pushPoint(point, arrival.monotonic);
    LiveSample& sample = *arrival.sample;
    sample.sequence = ++sequence_;
    sample.monotonicMs =
        std::chrono::duration_cast<std::chrono::milliseconds>(arrival.monotonic.time_since_epoch())
            .count();
    noticeClockStep(sample.timeMs, arrival.monotonic);
    ignition_ = sample.limits
                    ? nextIgnitionState(ignition_, sample.status.ignitionVoltage, *sample.limits)
                    : IgnitionState::unknown;
    sample.ignition = ignition_;
    if (!sample.connected) {
        supplyHistory_.reset();
    } else if (arrival.history) {
        supplyHistory_ = std::make_shared<const SupplyHistory>(std::move(*arrival.history));
        supplyHistoryTimeMs_ = sample.timeMs;
    }
    sample.supplyHistory = supplyHistory_;
    sample.supplyHistoryTimeMs = supplyHistoryTimeMs_;
    if (sample.connected && sample.status.mode < operatingModeCount)
        offDelaySeconds_ = sample.timers.offDelaySeconds[sample.status.mode];
    const PowerInsight::Update power = power_.update(sample.timeMs, sample.status, sample.connected,
                                                     sample.ignition, sample.limits, sample.timers);
    sample.power = power.state;
    if (power.start)
        ++startsSeen_;
    sample.startsSeen = startsSeen_;
    if (power.fastUntilMs && *power.fastUntilMs > sample.timeMs)
        source_.askFaster(std::chrono::milliseconds(50),
                          std::chrono::milliseconds(*power.fastUntilMs - sample.timeMs));
    keepPower(withStandCharge(power));
    noticeCountdown(sample);
    // The publish path is the only writer of both.
    if (!starts_.empty())
        sample.power.lastStart = starts_.back();
    if (!periods_.empty())
        sample.power.lastPeriod = periods_.back();
    const Snapshot snapshot = std::move(arrival.sample);

    {
        std::lock_guard state(stateMutex_);
        latest_ = snapshot;
    }
    pushSnapshot(snapshot, arrival.monotonic);
    // The subscribers with no lock held: a round, so that unsubscribe can wait for it.
    std::vector<std::pair<int, Subscriber>> subscribers;
    uint64_t round;
    {
        std::lock_guard lock(subscribersMutex_);
        subscribers = subscribers_;
        round = ++roundsStarted_;
    }
    for (const auto& [id, subscriber] : subscribers)
        subscriber(snapshot);
    {
        std::lock_guard lock(subscribersMutex_);
        roundsDone_ = round;
    }
    roundDone_.notify_all();
}

void ReadingFeed::noticeCountdown(const LiveSample& sample) {
    if (!powerStore_) // no state folder of this process's own
        return;
    const Countdown& countdown = sample.power.countdown;
    const auto at = [&](const TimerLeft& timer) {
        return timer.state == TimerState::counting
                   ? sample.timeMs + static_cast<int64_t>(timer.seconds * 1000)
                   : int64_t{0};
    };
    std::optional<CountdownNotice> wanted;
    if (sample.connected && sample.limits && (at(countdown.railsOff) || at(countdown.standbyOff)))
        wanted = CountdownNotice{sample.device, at(countdown.railsOff), at(countdown.standbyOff),
                                 sample.status.mode, sample.limits->ignitionHigh};
    const auto near = [](int64_t a, int64_t b) {
        return (a == 0) == (b == 0) && std::abs(a - b) < 2000;
    };
    if (wanted && notice_ && wanted->device == notice_->device && wanted->mode == notice_->mode &&
        near(wanted->railsOffAtMs, notice_->railsOffAtMs) &&
        near(wanted->standbyOffAtMs, notice_->standbyOffAtMs))
        return; // counting down as told
    if (!wanted) {
        if (notice_)
            writer_.post([this] {
                if (!store_ || !store_->lockLost())
                    removeCountdownNotice(options_.stateFolder);
            });
        notice_.reset();
        return;
    }
    writer_.post([this, notice = *wanted] {
        std::string error;
        if (store_ && store_->lockLost())
            return; // the folder is another process's now
        if (!writeCountdownNotice(options_.stateFolder, notice, error) && options_.log)
            options_.log(error);
    });
    notice_ = wanted;
}

// The figure of the first reading after the stand goes to the parked period
// the stand ended: the one this reading ended, or the one kept last, which is
// written again with it.
PowerInsight::Update ReadingFeed::withStandCharge(const PowerInsight::Update& update) {
    PowerInsight::Update result = update;
    if (!update.standCharge || !stand_ ||
        (result.period && giveStandCharge(*result.period, *stand_, *update.standCharge)))
        return result;
    std::optional<Period> amended;
    {
        std::lock_guard state(stateMutex_);
        if (!periods_.empty() && giveStandCharge(periods_.back(), *stand_, *update.standCharge))
            amended = periods_.back();
    }
    if (amended)
        writer_.post([this, amended] {
            if (powerStore_ && !(store_ && store_->lockLost()) && !powerStore_->add(*amended) &&
                options_.log)
                options_.log(powerStore_->error());
        });
    return result;
}

void ReadingFeed::keepPower(const PowerInsight::Update& update) {
    if (update.start || update.period)
        writer_.post([this, start = update.start, period = update.period] {
            if (!powerStore_ || (store_ && store_->lockLost()))
                return; // the folder is another process's now
            const bool kept =
                (!start || powerStore_->add(*start)) && (!period || powerStore_->add(*period));
            if (!kept && options_.log)
                options_.log(powerStore_->error());
        });
    std::lock_guard state(stateMutex_);
    if (update.start) {
        starts_.push_back(*update.start);
        if (starts_.size() > options_.keptRecords)
            starts_.pop_front();
    }
    if (update.period) {
        periods_.push_back(*update.period);
        if (periods_.size() > options_.keptRecords)
            periods_.pop_front();
    }
    currentPeriod_ = power_.currentPeriod();
}

std::vector<Crank> ReadingFeed::starts() const {
    std::lock_guard lock(stateMutex_);
    return {starts_.begin(), starts_.end()};
}

std::vector<Period> ReadingFeed::periods() const {
    std::lock_guard lock(stateMutex_);
    return {periods_.begin(), periods_.end()};
}

std::optional<Period> ReadingFeed::currentPeriod() const {
    std::lock_guard lock(stateMutex_);
    return currentPeriod_;
}

Snapshot ReadingFeed::latest() const {
    std::lock_guard lock(stateMutex_);
    return latest_;
}

std::vector<HistoryPoint> ReadingFeed::history(int64_t sinceMs, size_t maxPoints) const {
    std::lock_guard lock(stateMutex_);
    return ring_ ? ring_->query(sinceMs, maxPoints) : std::vector<HistoryPoint>();
}

size_t ReadingFeed::historyCapacity() const {
    std::lock_guard lock(stateMutex_);
    return ring_ ? ring_->capacity() : 0;
}

size_t ReadingFeed::historyMemoryBytes() const {
    std::lock_guard lock(stateMutex_);
    return ring_ ? ring_->memoryBytes() : 0;
}

size_t ReadingFeed::historyResumed() const {
    return resumed_;
}

int ReadingFeed::subscribe(Subscriber subscriber) {
    std::lock_guard lock(subscribersMutex_);
    subscribers_.emplace_back(nextSubscriberId_, std::move(subscriber));
    return nextSubscriberId_++;
}

void ReadingFeed::unsubscribe(int id) {
    std::unique_lock lock(subscribersMutex_);
    for (auto it = subscribers_.begin(); it != subscribers_.end(); ++it) {
        if (it->first == id) {
            subscribers_.erase(it);
            break;
        }
    }
    // A round under way may still call it: wait for its end (not on the strand).
    if (std::this_thread::get_id() == strandId_)
        return;
    const uint64_t round = roundsStarted_;
    roundDone_.wait(lock, [&] { return roundsDone_ >= round; });
}

#pragma once

#include "CountdownNotice.h"
#include "FeedWriter.h"
#include "HistoryRing.h"
#include "HistoryStore.h"
#include "LogFile.h"
#include "PowerInsight.h"
#include "PowerRecords.h"
#include "ReadingSource.h"
#include "Snapshot.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>
#include <deque>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The one feed of readings under serve's outputs. Each reading the source
// delivers becomes one immutable snapshot: what is derived from it (the
// ignition state) is decided here once, it goes into the chart's history and
// the CSV log, and then to every subscriber. The source's thread only hands
// the reading over, stamped with the time it came, to the feed's strand (a
// thread of its own with a bounded queue: when the strand is that far behind,
// the newest waiting reading gives way to the next, its history point kept);
// the strand makes the snapshots, in order, and calls the subscribers with
// no lock held. Every file write (the history's batches, the CSV log, starts
// and periods, the countdown notice) runs on the feed's writer (FeedWriter.h),
// so a stalled disk holds up neither the supply's reader nor the outputs.
// latest() and the subscribers see the same snapshots, in order. With a state
// folder the history also goes to its file (HistoryStore.h), written once a
// flush period has passed and at stop(), and is read back into the ring at the
// next start.
class ReadingFeed {
public:
    struct Options {
        std::chrono::milliseconds interval{1000};
        size_t historyPoints = 86400; // 0: no history kept
        std::string csvPath;          // empty: none
        PowerSettings power;
        size_t keptRecords = 1000; // engine starts and periods kept
        // Where the history is kept across restarts; empty: in memory only.
        std::string stateFolder;
        std::chrono::milliseconds historyFlushPeriod{10000};
        // Where the history file's troubles are said: damage found when it is
        // read, a write that failed and the next that succeeded.
        std::function<void(const std::string&)> log;
        // The clocks, milliseconds: the wall clock (Unix time) and a monotonic
        // one. Empty: the system's; tests give their own.
        std::function<int64_t()> wallClockMs;
        std::function<int64_t()> monotonicMs;
        // Called once, on the feed's writer, when the state folder was deleted
        // and another process holds it since; empty: said with log.
        std::function<void(const std::string&)> stateLost;
    };
    using Subscriber = std::function<void(const Snapshot&)>;

    ReadingFeed(ReadingSource& source, const Options& options);
    ~ReadingFeed();

    // Opens the CSV file and reads the kept history (false with the reason in
    // error()), then starts the source.
    bool start() { return openLog() && openHistory() && startReading(); }
    bool openLog();
    // Reads the history kept in the state folder into the ring, before the
    // source starts: the points since the restart follow it, after a gap
    // when the last is more than a few intervals old (resumedHistory()).
    bool openHistory();
    // Opens the CSV file anew (after log rotation); false with the reason in error.
    bool reopenLog(std::string& error);
    bool startReading();
    // Stops the source and writes what the history file has yet to get:
    // nothing is published after it returns.
    void stop();
    const std::string& error() const { return error_; }

    // The latest snapshot; sequence 0 before the first reading.
    Snapshot latest() const;
    std::vector<HistoryPoint> history(int64_t sinceMs, size_t maxPoints) const;
    size_t historyCapacity() const;
    size_t historyMemoryBytes() const;
    // The points openHistory() read back, without the gap after them.
    size_t historyResumed() const;
    std::chrono::milliseconds interval() const { return options_.interval; }
    // Engine starts and finished drives and parked periods, oldest first; and
    // the period under way.
    std::vector<Crank> starts() const;
    std::vector<Period> periods() const;
    std::optional<Period> currentPeriod() const;

    // Calls subscriber with each snapshot from now on until unsubscribed, on
    // the feed's strand. A subscriber only hands the snapshot on (to an event
    // loop, a waiting thread); unsubscribe returns once it is no longer being
    // called (at once on the strand itself).
    int subscribe(Subscriber subscriber);
    void unsubscribe(int id);

    // Returns once every reading delivered so far is published and written.
    void settle();

private:
    // A reading as it came from the source, stamped with the clocks then: the
    // snapshot it becomes, which the strand completes before it is published.
    struct Arrival {
        std::shared_ptr<LiveSample> sample;
        std::optional<SupplyHistory> history; // one that came with it
        std::chrono::steady_clock::time_point monotonic;
        std::vector<HistoryPoint> before; // readings that gave way to this one: points only
    };
    static constexpr size_t strandQueueLimit = 1024;

    // On the source's thread: hands the reading to the strand.
    void receive(SourcePoll poll);
    void runStrand();
    void publish(Arrival& arrival);
    // A point of the history: into the ring now, to the files on the writer.
    // A reading that gave way has its point only; a snapshot gives the log its
    // line (rendered once) and the history file its point.
    void pushPoint(const HistoryPoint& point, std::chrono::steady_clock::time_point monotonic);
    void pushSnapshot(const Snapshot& snapshot, std::chrono::steady_clock::time_point monotonic);
    void keepPower(const PowerInsight::Update& update);
    PowerInsight::Update withStandCharge(const PowerInsight::Update& update);
    // Tells other commands of the countdown in the state folder, as it starts,
    // changes or ends.
    void noticeCountdown(const LiveSample& sample);
    // On the writer: hands the point to the history file, saying when its
    // writes fail or succeed again; with a batch, the period under way.
    void keep(const HistoryPoint& point, std::chrono::steady_clock::time_point now,
              const std::optional<KeptPeriod>& current);
    void checkpointPower(const std::optional<KeptPeriod>& current);
    // The period under way as the next checkpoint keeps it.
    std::optional<KeptPeriod> keptPeriod() const;
    int64_t wallNow() const;
    // Moves what the rules keep in wall-clock time by a step of the clock.
    void noticeClockStep(int64_t wallMs, std::chrono::steady_clock::time_point monotonic);
    std::chrono::steady_clock::time_point monotonicNow() const;

    ReadingSource& source_;
    const Options options_;
    std::string error_;
    bool reading_ = false;

    // The strand's queue and thread.
    std::mutex queueMutex_;
    std::condition_variable queueWake_;
    std::condition_variable queueIdle_;
    std::deque<Arrival> queue_;
    bool strandBusy_ = false;
    bool strandStopping_ = false;
    std::thread strand_;
    std::atomic<std::thread::id> strandId_{};

    // The subscribers; a round of calls is counted so that unsubscribe can
    // wait for the one under way.
    std::mutex subscribersMutex_;
    std::condition_variable roundDone_;
    uint64_t roundsStarted_ = 0;
    uint64_t roundsDone_ = 0;

    // The writer's own, once reading starts: the files.
    FeedWriter writer_;
    LogFile log_;
    bool lostSaid_ = false;

    // The strand's own.
    IgnitionState ignition_ = IgnitionState::unknown;
    std::shared_ptr<const SupplyHistory> supplyHistory_;
    int64_t supplyHistoryTimeMs_ = 0;
    PowerInsight power_;
    uint64_t sequence_ = 0;
    // The clocks at the previous reading, to see the wall clock being set.
    std::optional<std::pair<int64_t, std::chrono::steady_clock::time_point>> lastClocks_;
    std::vector<std::pair<int, Subscriber>> subscribers_;
    int nextSubscriberId_ = 0;
    std::unique_ptr<HistoryStore> store_; // none without a state folder or history; the writer's
    std::atomic<size_t> resumed_{0};

    // What the getters read; held only to copy.
    mutable std::mutex stateMutex_;
    Snapshot latest_;
    std::unique_ptr<HistoryRing> ring_; // none without history
    std::deque<Crank> starts_;
    std::deque<Period> periods_;
    std::optional<Period> currentPeriod_;
    std::unique_ptr<PowerStore> powerStore_; // with the history's store; the writer's
    std::optional<CountdownNotice> notice_;  // the one in the state folder; the strand's
    uint64_t startsSeen_ = 0;                // the strand's
    std::optional<double> offDelaySeconds_;  // the strand's: the mode's, at the latest reading
    std::optional<StandBefore> stand_;       // when the kept readings stopped; set at open
};

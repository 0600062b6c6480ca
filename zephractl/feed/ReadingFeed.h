#pragma once

#include "HistoryRing.h"
#include "LogFile.h"
#include "ReadingSource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

// The latest reading as everyone who serves it sees it.
struct LiveSample {
    uint64_t sequence = 0; // 0: nothing polled yet; each poll adds one
    int64_t timeMs = 0;    // Unix time of the poll, milliseconds
    bool connected = false;
    StatusReading status; // valid only while connected
    std::string device;
    std::string manufacturer; // the supply's USB strings
    std::string product;
    std::optional<SupplyLimits> limits; // the stored limits, once read
    // By the stored ignition limits; kept across polls for their hysteresis.
    IgnitionState ignition = IgnitionState::unknown;
    // The supply's latest status history and when it came (while connected).
    std::optional<SupplyHistory> supplyHistory;
    int64_t supplyHistoryTimeMs = 0;
};

// Polls a status source on a thread of its own at a fixed interval, keeps the
// latest sample and (for the chart) a fixed-size history of them, optionally
// appends each point to a CSV file, and wakes whoever waits for the next sample.
class ReadingFeed {
public:
    struct Options {
        std::chrono::milliseconds interval{1000};
        size_t historyPoints = 86400; // 0: no history kept
        std::string csvPath;          // empty: none
    };

    ReadingFeed(ReadingSource& source, const Options& options);
    ~ReadingFeed();

    // Opens the CSV file (false with the reason in error()) and starts polling.
    bool start() { return openLog() && startPolling(); }
    bool openLog();
    // Opens the CSV file anew (after log rotation); false with the reason in error.
    bool reopenLog(std::string& error);
    bool startPolling();
    void stop();
    const std::string& error() const { return error_; }

    LiveSample latest() const;
    std::vector<HistoryPoint> history(int64_t sinceMs, size_t maxPoints) const;
    size_t historyCapacity() const;
    size_t historyMemoryBytes() const;
    std::chrono::milliseconds interval() const { return options_.interval; }

    // Blocks until a sample newer than sequence is there, the timeout passes
    // or the monitor stops; returns the latest sample either way.
    LiveSample waitForNewer(uint64_t sequence, std::chrono::milliseconds timeout) const;
    bool stopping() const;

    // Calls listener on the polling thread after each new sample until it is
    // removed; a listener only hands the news on (to an event loop, say).
    int addSampleListener(std::function<void()> listener);
    void removeSampleListener(int id);

private:
    void run();
    void record(const SourcePoll& poll);

    ReadingSource& source_;
    const Options options_;
    std::string error_;
    std::mutex logMutex_; // the log is written on the polling thread, reopened on another
    LogFile log_;

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    bool stopping_ = false;
    LiveSample latest_;
    std::unique_ptr<HistoryRing> ring_; // none without history
    std::thread worker_;

    std::mutex listenersMutex_;
    std::vector<std::pair<int, std::function<void()>>> listeners_;
    int nextListenerId_ = 0;
};

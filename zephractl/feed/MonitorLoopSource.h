#pragma once

#include "MonitorLoop.h"
#include "ReadingSource.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <iosfwd>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The live view's readings from the supply client's monitor loop, set up for
// serve: it opens the supply --device names (or the only one present), asks
// for a status report once an interval, drops a supply that is gone or
// silent and searches again every two seconds. After each open it reads the
// stored limits (again at later ticks while some are not answered); status
// histories the supply sends on its own come with the next poll.
class MonitorLoopSource : public ReadingSource {
public:
    // Changes of the connection are told to log, one line each. The loop
    // asks once an interval; --timeout bounds each request's write and the
    // wait for an answer beyond the interval.
    struct Settings {
        std::string device;   // empty: the only supply present
        int timeoutMs = 1000; // bounds each request's write and the wait beyond the interval
        std::chrono::milliseconds interval{1000};
    };
    MonitorLoopSource(const Settings& settings, std::ostream& log);
    ~MonitorLoopSource() override;

    // Starts the loop at the first call (a search on the calling thread).
    // Returns the next reading of the open supply, waiting for it up to an
    // interval and the timeout; not connected at once while none is open, and
    // when no reading came in time.
    SourcePoll poll() override;

private:
    MonitorLoop::Settings loopSettings(const Settings& settings);
    void tell(const ConnectionChange& change);
    void onNews();
    // The stored limits, once the open supply answered all three reads.
    std::optional<SupplyLimits> limits(const MonitorState& state) const;

    std::ostream& log_;
    const std::chrono::milliseconds waitLimit_;
    std::vector<int> limitRows_; // rows of the three stored limits, in SupplyLimits order

    std::mutex newsMutex_;
    std::condition_variable news_;
    bool started_ = false; // polling thread only
    uint64_t seen_ = 0;    // readings already handed out; polling thread only

    MonitorLoop loop_; // last: its threads use the members above until it stops
};

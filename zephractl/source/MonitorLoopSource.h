#pragma once

#include "MonitorLoop.h"
#include "ReadingSource.h"
#include "SupplySettingsAccess.h"

#include <chrono>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

// The feed's readings from the supply client's monitor loop, set up for
// serve: it opens the supply --device names (or the only one present), asks
// for a status report once an interval, drops a supply that is gone or
// silent and searches again every two seconds. After each open it reads the
// stored limits (again at later ticks while some are not answered); status
// histories the supply sends on its own come with the next reading. Each
// reading is delivered on the thread that decoded it; a drop and each search
// that found nothing deliver a poll that is not connected. The settings page
// reads and writes the supply's settings through the same loop.
class MonitorLoopSource : public ReadingSource, public SupplySettingsAccess {
public:
    struct Settings {
        std::string device;   // empty: the only supply present
        int timeoutMs = 1000; // bounds each request's write, and waiting for each answer
    };
    // Changes of the connection are told to log, one line each.
    MonitorLoopSource(const Settings& settings, std::ostream& log);
    ~MonitorLoopSource() override;

    // Searches once on the calling thread (delivering "not connected" at once
    // when nothing was opened), then keeps the loop going.
    void start(std::chrono::milliseconds interval, Deliver deliver) override;
    void stop() override;
    void askFaster(std::chrono::milliseconds every, std::chrono::milliseconds lasting) override;

    SettingsSupply settingsSupply() const override;
    void readSetting(int row, uint64_t session, Done done) override;
    void writeSetting(int row, ParamBytes value, uint64_t session, Done done) override;

private:
    MonitorLoop::Settings loopSettings(std::chrono::milliseconds interval);
    void tell(const ConnectionChange& change);
    void onNews();
    // A stored row's value as a number, once the open supply answered it.
    std::optional<double> storedNumber(const MonitorState& state, size_t index) const;
    // The stored limits, once the open supply answered all three reads.
    std::optional<SupplyLimits> limits(const MonitorState& state) const;
    ModeTimers timers(const MonitorState& state) const;
    void exchange(const ParameterExchange& exchange, Done done);

    const Settings settings_;
    std::ostream& log_;
    // The rows read after each open: the three stored limits in SupplyLimits
    // order, then each mode's off-delay and hard-off; -1 where none is named so.
    std::vector<int> rows_;

    std::mutex deliverMutex_; // one delivery at a time, in the loop's order
    Deliver deliver_;
    uint64_t seen_ = 0; // readings already delivered

    std::chrono::milliseconds searchInterval_{}; // the loop's, for what the log says
    std::unique_ptr<MonitorLoop> loop_;          // its threads use the members above until it stops
};

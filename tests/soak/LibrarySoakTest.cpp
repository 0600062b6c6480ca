// The monitoring library through 1000 removals and re-plugs: it must notice
// each removal, find the supply again within one search interval, keep its
// getters answering at once, and leave no thread behind when closed.
#include "SimBus.h"
#include "ThreadCount.h"
#include "ZephraMonitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <thread>

namespace {
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

constexpr int cycles = 1000;

// The library's own intervals, shortened so that a thousand cycles fit in a
// test run; the reconnect bound scales with the search interval.
ZephraMonitor::Timing soakTiming() {
    ZephraMonitor::Timing timing;
    timing.requestInterval = milliseconds(5);
    timing.searchInterval = milliseconds(20);
    timing.reportTimeout = milliseconds(300);
    return timing;
}

template <class Condition> bool waitUntil(Condition condition, milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(milliseconds(1));
    }
    return true;
}
} // namespace

TEST(LibrarySoak, ThousandRemovalsAndReplugs) {
    SimBus& bus = SimBus::instance();
    bus.reset();
    SimSupplyConfig config;
    config.historyIntervalMs = 0;
    const int threadsBefore = processThreadCount();
    std::mt19937 random(1215);
    std::uniform_int_distribution<int> connectedFor(0, 15);

    const ZephraMonitor::Timing timing = soakTiming();
    // One search interval, plus the first report, plus scheduling slack.
    const milliseconds reconnectBound = timing.searchInterval * 2 + milliseconds(200);
    milliseconds slowestReconnect{0};
    {
        ZephraMonitor monitor(timing);
        int supply = bus.addSupply(config);
        ASSERT_TRUE(monitor.openDevice());
        for (int cycle = 0; cycle < cycles; ++cycle) {
            const auto plugged = Clock::now();
            ASSERT_TRUE(waitUntil([&] { return monitor.isConnected(); }, reconnectBound * 10))
                << "cycle " << cycle;
            slowestReconnect = std::max(
                slowestReconnect, std::chrono::duration_cast<milliseconds>(Clock::now() - plugged));
            EXPECT_NE(monitor.snapshot().inputVoltage, 0.0f) << "cycle " << cycle;

            std::this_thread::sleep_for(milliseconds(connectedFor(random)));
            bus.unplug(supply);
            ASSERT_TRUE(waitUntil([&] { return !monitor.isConnected(); }, milliseconds(2000)))
                << "cycle " << cycle;
            supply = bus.addSupply(config);
        }
        monitor.closeDevice();
        EXPECT_FALSE(monitor.isConnected());
    }
    EXPECT_LE(slowestReconnect, reconnectBound);
    EXPECT_EQ(bus.openFiles(), 0u);
    if (threadsBefore > 0) {
        EXPECT_EQ(processThreadCount(), threadsBefore);
    }
    bus.reset();
}

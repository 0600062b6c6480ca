#include "SimBus.h"
#include "SimFactoryParams.h"
#include "ZephraMonitor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (Clock::now() < deadline) {
        if (condition())
            return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// The reading that the latest status report on the wire decodes to, worked
// out from the supply's own scale factors (its numbers only).
std::optional<StatusReading> expectedFromWire(uint8_t firmware) {
    auto log = SimBus::instance().wireLog();
    auto last = std::find_if(log.rbegin(), log.rend(), [](const SimWireRecord& record) {
        return !record.toDevice && record.bytes.size() >= 24 && record.bytes[0] == 0x21;
    });
    if (last == log.rend())
        return std::nullopt;
    const auto& b = last->bytes;
    auto volts = [firmware](uint8_t raw, SimScale scale) {
        return static_cast<float>(static_cast<float>(simScaleFactor(scale, firmware)) * raw);
    };
    StatusReading expected;
    expected.inputVoltage = volts(b[2], SimScale::input);
    expected.ignitionVoltage = volts(b[3], SimScale::input);
    expected.rail3V3 = volts(b[4], SimScale::rail3);
    expected.rail5V = volts(b[5], SimScale::rail5);
    expected.rail12V = volts(b[6], SimScale::rail12);
    expected.temperature = static_cast<int8_t>(b[12]);
    expected.firmwareMajor = b[23] >> 4;
    expected.firmwareMinor = b[23] & 0x0F;
    expected.mode = b[17];
    return expected;
}

// The values the library's getters hand out.
bool sameSnapshot(const StatusReading& a, const StatusReading& b) {
    return a.inputVoltage == b.inputVoltage && a.ignitionVoltage == b.ignitionVoltage &&
           a.rail3V3 == b.rail3V3 && a.rail5V == b.rail5V && a.rail12V == b.rail12V &&
           a.temperature == b.temperature && a.firmwareMajor == b.firmwareMajor &&
           a.firmwareMinor == b.firmwareMinor && a.mode == b.mode;
}

SimSupplyConfig supply(uint8_t firmware, uint16_t productId = 0x0002) {
    SimSupplyConfig config;
    config.firmware = firmware;
    config.productId = productId;
    config.mode = 5;
    config.historyIntervalMs = 700; // history reports in between must not disturb
    return config;
}

class ZephraMonitorTest : public ::testing::Test {
protected:
    void SetUp() override { SimBus::instance().reset(); }
    void TearDown() override {
        monitor.closeDevice();
        SimBus::instance().reset();
    }
    ZephraMonitor monitor;
};

} // namespace

TEST_F(ZephraMonitorTest, ReportsTheSupplysValuesInBothScaleSets) {
    for (uint8_t firmware : {0x13, 0x21}) {
        SCOPED_TRACE(firmware);
        SimBus::instance().reset();
        SimBus::instance().addSupply(supply(firmware, firmware == 0x13 ? 0xD001 : 0x0002));
        EXPECT_FALSE(monitor.isConnected());
        EXPECT_TRUE(sameSnapshot(monitor.snapshot(), StatusReading{}));

        ASSERT_TRUE(monitor.openDevice());
        ASSERT_TRUE(eventually([&] { return monitor.isConnected(); }, 2s));
        StatusReading seen;
        EXPECT_TRUE(eventually(
            [&] {
                auto expected = expectedFromWire(firmware);
                seen = monitor.snapshot();
                return expected && sameSnapshot(seen, *expected);
            },
            2s));
        // The simulated battery stays between 12.0 and 14.4 V; a wrong scale set
        // would be off by more than a third.
        EXPECT_GT(seen.inputVoltage, 11.5f);
        EXPECT_LT(seen.inputVoltage, 15.0f);
        EXPECT_NEAR(seen.rail3V3, 3.3f, 0.2f);
        EXPECT_NEAR(seen.rail5V, 5.0f, 0.25f);
        EXPECT_NEAR(seen.rail12V, 12.0f, 0.5f);
        EXPECT_EQ(seen.firmwareMajor, firmware >> 4);
        EXPECT_EQ(seen.firmwareMinor, firmware & 0x0F);
        EXPECT_EQ(seen.mode, 5);
        monitor.closeDevice();
        EXPECT_FALSE(monitor.isConnected());
    }
}

TEST_F(ZephraMonitorTest, AsksForAStatusReportAboutOnceASecond) {
    SimBus::instance().addSupply(supply(0x21));
    ASSERT_TRUE(monitor.openDevice());
    std::this_thread::sleep_for(3100ms); // the first request at once, then one a second
    monitor.closeDevice();
    auto log = SimBus::instance().wireLog();
    long requests = std::count_if(log.begin(), log.end(), [](const SimWireRecord& record) {
        return record.toDevice && !record.bytes.empty() && record.bytes[0] == 0x81;
    });
    EXPECT_GE(requests, 3);
    EXPECT_LE(requests, 5);
}

TEST_F(ZephraMonitorTest, FindsASupplyPluggedInLaterAndAgainAfterRemoval) {
    EXPECT_FALSE(monitor.openDevice());
    EXPECT_FALSE(monitor.isConnected());
    std::this_thread::sleep_for(300ms);

    int first = SimBus::instance().addSupply(supply(0x21));
    EXPECT_TRUE(eventually([&] { return monitor.isConnected(); }, 3s));

    auto unplugged = Clock::now();
    SimBus::instance().unplug(first);
    ASSERT_TRUE(eventually([&] { return !monitor.isConnected(); }, 3s));
    EXPECT_LT(Clock::now() - unplugged, 3s);
    EXPECT_TRUE(sameSnapshot(monitor.snapshot(), StatusReading{}));

    SimBus::instance().addSupply(supply(0x13));
    EXPECT_TRUE(eventually([&] { return monitor.isConnected(); }, 3s));
    EXPECT_TRUE(eventually([&] { return monitor.snapshot().firmwareMajor == 1; }, 1s));
    EXPECT_NEAR(monitor.snapshot().rail5V, 5.0f, 0.25f); // first scale set again
}

// A supply that answered and then falls silent (its requests fail, but not as
// a removal) is given up once the report time-out has passed since its last
// report, closed, and found again by a later search once it answers.
TEST(ZephraMonitorSilence, ASupplyThatStopsAnsweringIsDroppedAfterTheTimeout) {
    SimBus& bus = SimBus::instance();
    bus.reset();
    ZephraMonitor::Timing timing;
    timing.requestInterval = 100ms;
    timing.reportTimeout = 500ms;
    timing.searchInterval = 1500ms;
    int id = bus.addSupply(supply(0x21));
    {
        ZephraMonitor monitor(timing);
        ASSERT_TRUE(monitor.openDevice());
        ASSERT_TRUE(eventually([&] { return monitor.isConnected(); }, 2s));

        bus.setWriteError(id, 31);
        auto silent = Clock::now();
        ASSERT_TRUE(eventually([&] { return bus.openFiles() == 0; }, 3s)) << "never closed";
        // The last report came at most one request interval before the silence.
        EXPECT_GE(Clock::now() - silent, timing.reportTimeout - 2 * timing.requestInterval);
        EXPECT_FALSE(monitor.isConnected());
        EXPECT_TRUE(sameSnapshot(monitor.snapshot(), StatusReading{}));

        bus.setWriteError(id, 0);
        EXPECT_TRUE(eventually([&] { return monitor.isConnected(); }, 4s));
        EXPECT_TRUE(eventually([&] { return monitor.snapshot().firmwareMajor == 2; }, 1s));
        monitor.closeDevice();
    }
    bus.reset();
}

TEST_F(ZephraMonitorTest, CloseStopsTheWorkerAndClosesTheDevice) {
    SimBus::instance().addSupply(supply(0x21));
    ASSERT_TRUE(monitor.openDevice());
    EXPECT_TRUE(monitor.openDevice()); // a second call changes nothing
    ASSERT_TRUE(eventually([&] { return monitor.isConnected(); }, 2s));
    monitor.closeDevice();
    EXPECT_TRUE(monitor.stopped);
    EXPECT_EQ(SimBus::instance().openFiles(), 0u);
    EXPECT_FALSE(monitor.isConnected());
    EXPECT_TRUE(sameSnapshot(monitor.snapshot(), StatusReading{}));
}

TEST_F(ZephraMonitorTest, GettersNeverWaitWhileTheWorkerSearchesAndOpens) {
    EXPECT_FALSE(monitor.openDevice());
    std::vector<Clock::duration> calls;
    calls.reserve(1 << 20);
    auto plugAt = Clock::now() + 1s;
    auto end = Clock::now() + 4500ms; // two searches without a supply, then one with
    bool plugged = false;
    while (Clock::now() < end) {
        if (!plugged && Clock::now() >= plugAt) {
            SimBus::instance().addSupply(supply(0x21));
            plugged = true;
        }
        auto before = Clock::now();
        monitor.isConnected();
        StatusReading s = monitor.snapshot();
        calls.push_back(Clock::now() - before);
        (void)s;
    }
    EXPECT_TRUE(monitor.isConnected());
    ASSERT_FALSE(calls.empty());
    std::sort(calls.begin(), calls.end());
    auto p999 = calls[calls.size() * 999 / 1000];
    EXPECT_LT(p999, 1ms);
    // A single slow call can only be the scheduler on a busy machine, not a
    // wait on the device, which would take as long as a search.
    EXPECT_LT(calls.back(), 100ms);
    RecordProperty(
        "slowest_call_us",
        static_cast<int>(
            std::chrono::duration_cast<std::chrono::microseconds>(calls.back()).count()));
}

// A stalled request must not hold up closing: the tray monitor's Exit waits for it.
TEST_F(ZephraMonitorTest, CloseReturnsWhileAWriteNeverCompletes) {
    SimSupplyConfig config = supply(0x21);
    config.stallWrites = true;
    int id = SimBus::instance().addSupply(config);
    ASSERT_TRUE(monitor.openDevice()); // its first status request now never completes
    std::this_thread::sleep_for(300ms);

    auto start = Clock::now();
    std::atomic<bool> closed{false};
    std::thread closer([&] {
        monitor.closeDevice();
        closed = true;
    });
    bool inTime = eventually([&] { return closed.load(); }, 6500ms);
    auto took = Clock::now() - start;
    if (!inTime)
        SimBus::instance().unplug(id); // ends the write, so that this test can end
    closer.join();
    EXPECT_TRUE(inTime);
    EXPECT_LT(took, 6s);
    EXPECT_TRUE(monitor.stopped);
    EXPECT_EQ(SimBus::instance().openFiles(), 0u);
    RecordProperty(
        "close_ms",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
}

// Only the link's own disconnect message (24 bytes, byte 1 = 0x01) means the
// supply is gone; an input report that merely starts with 0xFF does not.
TEST_F(ZephraMonitorTest, AReportStartingWith0xFFDoesNotDropTheSupply) {
    int id = SimBus::instance().addSupply(supply(0x21));
    ASSERT_TRUE(monitor.openDevice());
    ASSERT_TRUE(eventually([&] { return monitor.isConnected(); }, 2s));
    for (uint8_t second : {0x00, 0x02, 0xFF}) {
        std::vector<uint8_t> report(24, 0);
        report[0] = 0xFF;
        report[1] = second;
        SimBus::instance().sendFromSupply(id, report);
    }
    auto end = Clock::now() + 1s;
    bool stayed = true;
    while (stayed && Clock::now() < end) {
        stayed = monitor.isConnected() && monitor.snapshot().firmwareMajor == 2;
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_TRUE(stayed);
}

namespace {
// A monitor whose next status report can be held after decoding, before the
// getters see it.
class HeldMonitor : public ZephraMonitor {
public:
    using ZephraMonitor::ZephraMonitor;
    ~HeldMonitor() override {
        release();
        closeDevice();
    }

    void holdNext() {
        std::lock_guard<std::mutex> guard(mutex_);
        armed_ = true;
    }
    bool waitUntilHeld(std::chrono::milliseconds limit) {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return holding_; });
    }
    void release() {
        std::lock_guard<std::mutex> guard(mutex_);
        armed_ = false;
        holding_ = false;
        changed_.notify_all();
    }

protected:
    void onReadingDecoded() override {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!armed_)
            return;
        armed_ = false;
        holding_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return !holding_; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    bool armed_ = false;
    bool holding_ = false;
};
} // namespace

// A report already being delivered when the supply is dropped must not bring
// its values back: the getters read zero from the drop until a new report.
TEST(ZephraMonitorDrop, AReadingInFlightAcrossADropIsNotShownAfterwards) {
    SimBus& bus = SimBus::instance();
    bus.reset();
    ZephraMonitor::Timing timing;
    timing.requestInterval = 100ms;
    timing.reportTimeout = 400ms;
    timing.searchInterval = 1000ms;
    int first = bus.addSupply(supply(0x21));
    {
        HeldMonitor monitor(timing);
        ASSERT_TRUE(monitor.openDevice());
        ASSERT_TRUE(eventually([&] { return monitor.snapshot().firmwareMajor == 2; }, 2s));

        monitor.holdNext();
        ASSERT_TRUE(monitor.waitUntilHeld(2s));
        // Nothing more is heard, so the worker drops the supply and waits for
        // the delivery in flight.
        ASSERT_TRUE(eventually([&] { return !monitor.isConnected(); }, 2s));
        std::this_thread::sleep_for(300ms);
        monitor.release();
        ASSERT_TRUE(eventually([&] { return bus.openFiles() == 0; }, 2s));
        bus.unplug(first); // nothing to reopen

        auto end = Clock::now() + 600ms;
        bool zero = true;
        while (zero && Clock::now() < end) {
            zero = sameSnapshot(monitor.snapshot(), StatusReading{}) && !monitor.isConnected();
            std::this_thread::sleep_for(5ms);
        }
        EXPECT_TRUE(zero);

        bus.addSupply(supply(0x13));
        EXPECT_TRUE(eventually([&] { return monitor.snapshot().firmwareMajor == 1; }, 3s));
        EXPECT_TRUE(monitor.isConnected());
    }
    bus.reset();
}

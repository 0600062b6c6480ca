#include "HIDDevice.h"
#include "SimTestSupport.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {
class Device : public SimBusTest {
protected:
    // Opens the only supply on the bus (found by listing, whatever its identity).
    std::unique_ptr<HIDDevice> openOnly(const HIDDeviceTiming& timing = {}) {
        HIDDevices devices;
        HList all;
        testing::internal::CaptureStdout();
        devices.enumerate(all, HIDDevices::modeListing, nullptr, nullptr, 0xFFFF, 0xFFFF);
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(all.count, 1);
        return std::make_unique<HIDDevice>(static_cast<HIDDescriptor*>(all.first()), timing);
    }

    bool write(HIDDevice& device, const Bytes& bytes) {
        std::unique_ptr<HArray> m(message(bytes));
        return device.write(*m);
    }

    // Waits until the reader has taken everything the supply sent and waits again.
    bool readerCaughtUp(int supplyId, size_t sent) {
        return waitFor(
            [&] { return sentBySupply().size() >= sent && bus.readerWaiting(supplyId); });
    }
};
} // namespace

TEST_F(Device, TwoHalfReadsDeliverOneReportInOrder) {
    SimSupplyConfig config = quietSupply();
    config.readChunk = 12;
    bus.addSupply(config);
    auto device = openOnly();
    RecordingLink link(device.get());
    ASSERT_TRUE(write(*device, {0x81}));
    ASSERT_TRUE(write(*device, {0xA4, 0xA1, 0x2C, 0x02}));
    ASSERT_TRUE(waitFor([&] { return link.reportCount() == 2; }));
    EXPECT_EQ(link.reports(), sentBySupply());
    EXPECT_EQ(link.reports()[1][0], 0x31);
}

TEST_F(Device, ReportsOf100BytesOrMoreDeliverNothing) {
    SimSupplyConfig config = quietSupply();
    config.inputReportLength = 100;
    int id = bus.addSupply(config);
    auto device = openOnly();
    RecordingLink link(device.get());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(write(*device, {0x81}));
    ASSERT_TRUE(readerCaughtUp(id, 3));
    threadprim::sleepMs(30);
    EXPECT_EQ(link.reportCount(), 0u);
}

TEST_F(Device, MessagesArePaddedToTheReportLengthAndLongerOnesRefused) {
    bus.addSupply(quietSupply());
    auto device = openOnly();
    EXPECT_TRUE(write(*device, {0x81}));
    EXPECT_TRUE(write(*device, Bytes(24, 0x11)));
    EXPECT_FALSE(write(*device, Bytes(25, 0x22)));
    HArray empty;
    EXPECT_TRUE(device->write(empty));
    EXPECT_EQ(writtenByHost(), (std::vector<Bytes>{padded({0x81}), Bytes(24, 0x11), Bytes(24, 0)}));
}

TEST_F(Device, OnlyTheFirstNotConnectedWriteNotifies) {
    int id = bus.addSupply(quietSupply());
    auto device = openOnly();
    RecordingLink link(device.get());
    EXPECT_TRUE(device->isConnected);
    bus.unplug(id);
    EXPECT_FALSE(write(*device, {0x81}));
    EXPECT_EQ(link.disconnects, 1);
    EXPECT_FALSE(device->isConnected);
    EXPECT_FALSE(write(*device, {0x81}));
    EXPECT_EQ(link.disconnects, 1);
}

TEST_F(Device, OtherWriteErrorsNotifyNobody) {
    SimSupplyConfig config = quietSupply();
    config.writeError = 31;
    bus.addSupply(config);
    auto device = openOnly();
    RecordingLink link(device.get());
    EXPECT_FALSE(write(*device, {0x81}));
    EXPECT_FALSE(write(*device, {0x81}));
    EXPECT_EQ(link.disconnects, 0);
    EXPECT_TRUE(device->isConnected);
}

TEST_F(Device, ClosingEndsAReaderThatWaitsInARead) {
    int id = bus.addSupply(quietSupply());
    auto device = openOnly();
    ASSERT_TRUE(waitFor([&] { return bus.readerWaiting(id); }));
    auto start = std::chrono::steady_clock::now();
    device->close();
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_TRUE(device->stopped);
    EXPECT_FALSE(device->isOpen);
    EXPECT_FALSE(device->isConnected);
    EXPECT_LT(took, std::chrono::milliseconds(5010));
    EXPECT_LT(took, std::chrono::milliseconds(500)); // released at once, not timed out
    EXPECT_EQ(bus.openFiles(), 0u);
    device.reset(); // a second close does nothing more
}

TEST_F(Device, AfterRemovalReadsFailAtOnceAndTheReaderIdles) {
    int id = bus.addSupply(quietSupply());
    auto device = openOnly();
    RecordingLink link(device.get());
    ASSERT_TRUE(waitFor([&] { return bus.readerWaiting(id); }));
    bus.unplug(id);
    threadprim::sleepMs(50);
    EXPECT_FALSE(bus.readerWaiting(id));
    EXPECT_TRUE(device->isOpen);
    EXPECT_EQ(link.reportCount(), 0u);
    EXPECT_EQ(link.disconnects, 0); // only a write notices the removal
}

TEST_F(Device, AReportCompletedBeforeBindingIsDropped) {
    SimSupplyConfig config = quietSupply();
    config.readChunk = 12;
    int id = bus.addSupply(config);
    auto device = openOnly();
    ASSERT_TRUE(write(*device, {0x81}));
    ASSERT_TRUE(readerCaughtUp(id, 1));
    RecordingLink link(device.get());
    ASSERT_TRUE(write(*device, {0xA4, 0xA1, 0x05, 0x01}));
    ASSERT_TRUE(waitFor([&] { return link.reportCount() == 1; }));
    threadprim::sleepMs(30);
    ASSERT_EQ(link.reportCount(), 1u);
    EXPECT_EQ(link.reports()[0], sentBySupply()[1]); // starts at fill position 0
}

// The monitoring library's device: no pauses, writes bounded to 1 s.
HIDDeviceTiming unpaced() {
    HIDDeviceTiming timing;
    timing.readPauseMs = 0;
    timing.failedReadWaitMs = 500;
    timing.writeTimeoutMs = 1000;
    return timing;
}

// The reader is held just before it starts its next read, as if preempted
// there, while the device closes: it must not go on with a handle that close
// has released (on Windows the value may name another object by then).
TEST_F(Device, CloseNeverLeavesTheReaderAReleasedHandle) {
    for (const HIDDeviceTiming& timing : {HIDDeviceTiming{}, unpaced()}) {
        SCOPED_TRACE(timing.readPauseMs);
        bus.reset();
        int id = bus.addSupply(quietSupply());
        auto device = openOnly(timing);
        RecordingLink link(device.get());
        ASSERT_TRUE(waitFor([&] { return bus.readerWaiting(id); }));
        bus.pauseNextRead(300);
        ASSERT_TRUE(write(*device, {0x81}));
        ASSERT_TRUE(waitFor([&] { return bus.readPaused(); }));
        device->close();
        EXPECT_FALSE(bus.readPaused());
        EXPECT_EQ(bus.staleHandleCalls(), 0u);
        EXPECT_EQ(link.reportCount(), 1u);
        EXPECT_EQ(bus.openFiles(), 0u);
    }
}

// Without pauses the reader delivers every report, and after a removal it
// waits for close instead of retrying at once; close ends either wait at once.
TEST_F(Device, TheUnpacedReaderDeliversAndWaitsForCloseAfterARemoval) {
    int id = bus.addSupply(quietSupply());
    auto device = openOnly(unpaced());
    RecordingLink link(device.get());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(write(*device, {0x81}));
    ASSERT_TRUE(waitFor([&] { return link.reportCount() == 3; }));
    EXPECT_EQ(link.reports(), sentBySupply());
    bus.unplug(id);
    EXPECT_FALSE(write(*device, {0x81}));
    EXPECT_EQ(link.disconnects, 1);
    threadprim::sleepMs(50); // the reader's read failed; it now waits
    auto start = std::chrono::steady_clock::now();
    device->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_TRUE(device->stopped);
}

// A write the supply never takes is cancelled after the time limit.
TEST_F(Device, ABoundedWriteThatNeverCompletesIsCancelled) {
    SimSupplyConfig config = quietSupply();
    config.stallWrites = true;
    bus.addSupply(config);
    auto device = openOnly(unpaced());
    RecordingLink link(device.get());
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(write(*device, {0x81}));
    auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1000));
    EXPECT_LT(took, std::chrono::milliseconds(1500));
    EXPECT_EQ(link.disconnects, 0);
    EXPECT_TRUE(device->isConnected);
    EXPECT_TRUE(writtenByHost().empty());
}

// With a tick the reader asks at a steady pace and takes each answer in the
// same wait; ticks go on after a removal, so their writes find the supply gone.
TEST_F(Device, TicksComeFromTheReaderAtTheirPaceAndOutliveARemoval) {
    int id = bus.addSupply(quietSupply());
    HIDDeviceTiming timing = unpaced();
    timing.tickMs = 50;
    auto device = openOnly(timing);
    // Asks for a report at each tick, as the monitor does.
    std::atomic<int> ticks{0};
    std::atomic<std::thread::id> tickThread{};
    RecordingLink link(device.get(), [&](HIDPort& port) {
        ++ticks;
        tickThread = std::this_thread::get_id();
        std::unique_ptr<HArray> request(message({0x81}));
        port.write(*request);
    });
    threadprim::sleepMs(525);
    const int ticked = ticks;
    EXPECT_GE(ticked, 5); // late ones under load are not made up
    EXPECT_LE(ticked, 11);
    ASSERT_TRUE(waitFor([&] { return link.reportCount() >= static_cast<size_t>(ticked); }));
    EXPECT_EQ(link.reports(), sentBySupply());
    EXPECT_NE(tickThread.load(), std::this_thread::get_id());

    bus.unplug(id);
    EXPECT_TRUE(waitFor([&] { return link.disconnects == 1; }, 500));
    const int afterRemoval = ticks;
    threadprim::sleepMs(200);
    EXPECT_GE(ticks - afterRemoval, 2);
    auto start = std::chrono::steady_clock::now();
    device->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(300));
    EXPECT_EQ(bus.staleHandleCalls(), 0u);
}

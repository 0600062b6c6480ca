// The programmer's road: find the supply, open it, bind the link, talk.
#include "HIDDevice.h"
#include "HIDZephra.h"
#include "SimTestSupport.h"

namespace {
class EndToEnd : public SimBusTest {
protected:
    void open(const SimSupplyConfig& config = quietSupply()) {
        supplyId = bus.addSupply(config);
        auto descriptor = findSupply();
        ASSERT_TRUE(descriptor);
        device = std::make_unique<HIDDevice>(descriptor.release());
        link = std::make_unique<HIDZephra>(device.get());
    }
    void TearDown() override {
        link.reset(); // the link goes first, then the device
        device.reset();
        SimBusTest::TearDown();
    }

    // The next message from the queue, waiting for it.
    std::unique_ptr<HArray> next() {
        HArray* taken = nullptr;
        waitFor([&] { return (taken = link->takeMessage()) != nullptr; });
        return std::unique_ptr<HArray>(taken);
    }

    // Reads a parameter through the link; its two value bytes from the reply.
    Bytes readParameter(unsigned char index, unsigned char size) {
        link->sendParameter(index, size, false, 0, 0);
        auto reply = next();
        if (!reply || reply->length != 24 || reply->data[0] != 0x31 || reply->data[2] != index)
            return {};
        return {reply->data[4], reply->data[5]};
    }

    // Messages in the queue, counted under the queue's lock.
    int queued() {
        if (!link->messages.lock().lock())
            return -1;
        int count = link->messages.count;
        link->messages.lock().unlock();
        return count;
    }

    int supplyId = 0;
    std::unique_ptr<HIDDevice> device;
    std::unique_ptr<HIDZephra> link;
};
} // namespace

TEST_F(EndToEnd, StatusRequestYieldsAStatusReport) {
    SimSupplyConfig config = quietSupply();
    config.firmware = 0x13;
    open(config);
    link->sendCommand(commandStatusRequest);
    auto report = next();
    ASSERT_TRUE(report);
    ASSERT_EQ(report->length, 24);
    EXPECT_EQ(report->data[0], kindStatusReport);
    EXPECT_EQ(report->data[23], 0x13);
    EXPECT_EQ(Bytes(report->data, report->data + 24), sentBySupply().at(0));
}

TEST_F(EndToEnd, ParameterReadWriteAndFactoryReset) {
    open();
    const uint16_t factoryClock = bus.parameter(supplyId, 44, 2);
    const uint16_t factoryZone = bus.parameter(supplyId, 5, 1);
    EXPECT_EQ(factoryClock, 3600); // Off-delay MODE 3: 01:00:00
    EXPECT_EQ(readParameter(44, 2), (Bytes{0x0E, 0x10}));
    EXPECT_EQ(readParameter(5, 1), (Bytes{static_cast<unsigned char>(factoryZone), 0}));

    link->sendParameter(44, 2, true, 0x12, 0x34);
    link->sendParameter(5, 1, true, 0xEE, 0x7F);
    EXPECT_EQ(readParameter(44, 2), (Bytes{0x12, 0x34}));
    EXPECT_EQ(readParameter(5, 1), (Bytes{0x7F, 0}));
    EXPECT_EQ(bus.parameter(supplyId, 44, 2), 0x1234);

    link->sendParameter(255, 1, true, 0, 0xFF); // reset to factory defaults
    EXPECT_EQ(readParameter(44, 2), (Bytes{0x0E, 0x10}));
    EXPECT_EQ(readParameter(5, 1), (Bytes{static_cast<unsigned char>(factoryZone), 0}));
    EXPECT_EQ(link->takeMessage(), nullptr); // writes are not answered
}

TEST_F(EndToEnd, RemovalYieldsOneDisconnectAfterTheReportsBeforeIt) {
    open();
    link->sendCommand(commandStatusRequest);
    link->sendParameter(3, 1, false, 0, 0);
    ASSERT_TRUE(waitFor([&] { return queued() == 2; }));
    bus.unplug(supplyId);
    link->sendCommand(commandStatusRequest);
    link->sendCommand(commandStatusRequest);
    link->sendParameter(3, 1, true, 0, 9);

    std::unique_ptr<HArray> first(link->takeMessage()), second(link->takeMessage()),
        third(link->takeMessage());
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->data[0], kindStatusReport);
    EXPECT_EQ(second->data[0], kindParameterReply);
    EXPECT_EQ(Bytes(third->data, third->data + third->length), padded({0xFF, 0x01}));
    EXPECT_EQ(link->takeMessage(), nullptr);
}

TEST_F(EndToEnd, StatusHistoryArrivesNowAndThen) {
    SimSupplyConfig config;
    config.historyIntervalMs = 20;
    open(config);
    auto report = next();
    ASSERT_TRUE(report);
    EXPECT_EQ(report->data[0], kindStatusHistory);
    EXPECT_GE(report->data[1], 2);
    EXPECT_LE(report->data[1], 23);
}

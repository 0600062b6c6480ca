#pragma once

#include "HIDDevices.h"
#include "HidTestSupport.h"
#include "SimBus.h"

#include <memory>

// Every test starts on an empty bus and must leave no file open on it.
class SimBusTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(); }
    void TearDown() override {
        EXPECT_EQ(bus.openFiles(), 0u);
        bus.reset();
    }

    // The supply as the programmer's first search finds it.
    std::unique_ptr<HIDDescriptor> findSupply(uint16_t productId = 0x0002) {
        HIDDevices devices;
        return std::unique_ptr<HIDDescriptor>(devices.find("TAVRIK INC", "ZEPHRA PSU", productId));
    }

    // The bytes of every report the supply sent, in order.
    std::vector<Bytes> sentBySupply() {
        std::vector<Bytes> sent;
        for (const SimWireRecord& record : bus.wireLog())
            if (!record.toDevice)
                sent.push_back(record.bytes);
        return sent;
    }
    std::vector<Bytes> writtenByHost() {
        std::vector<Bytes> written;
        for (const SimWireRecord& record : bus.wireLog())
            if (record.toDevice)
                written.push_back(record.bytes);
        return written;
    }

    SimBus& bus = SimBus::instance();
};

// A supply that only answers: no status history in between.
inline SimSupplyConfig quietSupply() {
    SimSupplyConfig config;
    config.historyIntervalMs = 0;
    return config;
}

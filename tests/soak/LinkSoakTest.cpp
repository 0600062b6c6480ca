// The programmer's device and link through removals at random moments while
// requests, parameter reads and writes go out and the queue is drained: every
// removal yields exactly one disconnect message.
#include "HIDDevice.h"
#include "HIDZephra.h"
#include "SimTestSupport.h"
#include "ThreadCount.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {
constexpr int cycles = 150;

struct CycleOutcome {
    int disconnects = 0;
    int reports = 0;
    int reportsAfterDisconnect = 0;
};

// Drains the queue the way the window's timer does.
void drain(HIDZephra& link, CycleOutcome& outcome) {
    while (std::unique_ptr<HArray> message{link.takeMessage()}) {
        ASSERT_EQ(message->length, 24);
        if (outcome.disconnects > 0)
            ++outcome.reportsAfterDisconnect;
        if (message->data[0] == kindDisconnect)
            ++outcome.disconnects;
        else
            ++outcome.reports;
    }
}
} // namespace

class LinkSoak : public SimBusTest {};

TEST_F(LinkSoak, EveryRemovalGivesExactlyOneDisconnect) {
    const int threadsBefore = processThreadCount();
    std::mt19937 random(20261215);
    std::uniform_int_distribution<int> removeAfterMs(0, 40);
    std::uniform_int_distribution<int> action(0, 3);

    int totalReports = 0;
    for (int cycle = 0; cycle < cycles; ++cycle) {
        int supply = bus.addSupply(quietSupply());
        std::unique_ptr<HIDDescriptor> descriptor = findSupply();
        ASSERT_TRUE(descriptor) << "cycle " << cycle;
        auto device = std::make_unique<HIDDevice>(descriptor.release());
        auto link = std::make_unique<HIDZephra>(device.get());
        bus.unplugAfter(supply, static_cast<uint32_t>(removeAfterMs(random)));

        CycleOutcome outcome;
        auto sendSomething = [&] {
            switch (action(random)) {
            case 0:
                link->sendCommand(commandStatusRequest);
                break;
            case 1:
                link->sendParameter(0x2C, 2, false, 0, 0);
                break;
            case 2:
                link->sendParameter(0x1C, 1, true, 0, 0x3C);
                break;
            default:
                threadprim::sleepMs(1);
                break;
            }
            drain(*link, outcome);
        };
        // Send until the removal is noticed, then a few more that must fail quietly.
        for (int sends = 0; outcome.disconnects == 0; ++sends) {
            ASSERT_LT(sends, 5000) << "no disconnect in cycle " << cycle;
            sendSomething();
        }
        for (int more = 0; more < 5; ++more)
            sendSomething();
        drain(*link, outcome);
        EXPECT_EQ(outcome.disconnects, 1) << "cycle " << cycle;
        // Only a report the reader had already read when the supply went may
        // still arrive behind the disconnect: one read, one report at most.
        EXPECT_LE(outcome.reportsAfterDisconnect, 1) << "cycle " << cycle;
        totalReports += outcome.reports;

        link.reset();
        device.reset();
        ASSERT_EQ(bus.openFiles(), 0u) << "cycle " << cycle;
    }
    EXPECT_GT(totalReports, 0);
    if (threadsBefore > 0) {
        EXPECT_EQ(processThreadCount(), threadsBefore); // no reader left behind
    }
}

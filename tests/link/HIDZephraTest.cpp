/*
 * Checks the link in both directions against a recording port: requests go out and are compared as
 * zero-padded 24-byte reports, while delivered reports are read back through the link's queue. A
 * failed write also feeds that queue, so the disconnect test drives both paths at once. Each port
 * outlives the link bound to it, because the link unbinds from it on destruction.
 */
#include "HIDZephra.h"
#include "RecordingPort.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
std::unique_ptr<HArray> report(unsigned char kind, unsigned char tag) {
    auto r = std::make_unique<HArray>(24);
    r->data[0] = kind;
    r->data[1] = tag;
    return r;
}
} // namespace

TEST(HIDZephra, WireBytesOfEveryRequestKind) {
    RecordingPort port;
    HIDZephra link(&port);
    link.sendCommand(commandStatusRequest);
    link.sendParameter(5, 2, false, 0, 0);
    link.sendParameter(5, 2, true, 0x12, 0x34);
    link.sendParameter(9, 1, true, 0xEE, 0x7F);
    // Each argument becomes one byte on the wire: 0x1A2 keeps only its low byte, 0xA2.
    const int arguments[] = {0x1A2, 0x03};
    link.sendCommand(0x55, 2, arguments);

    auto written = port.written();
    ASSERT_EQ(written.size(), 5u);
    EXPECT_EQ(written[0], wire({0x81}));
    EXPECT_EQ(written[1], wire({0xA4, 0xA1, 0x05, 0x02}));
    EXPECT_EQ(written[2], wire({0xA4, 0xA0, 0x05, 0x02, 0x12, 0x34}));
    // The 0xEE is not sent here, and 0x7F takes the first value's place.
    EXPECT_EQ(written[3], wire({0xA4, 0xA0, 0x09, 0x01, 0x7F, 0x00}));
    EXPECT_EQ(written[4], wire({0x55, 0xA2, 0x03}));
}

TEST(HIDZephra, MessageLongerThanAReportNeverReachesTheDevice) {
    RecordingPort port;
    HIDZephra link(&port);
    // The command takes one byte of the report, so 23 arguments fill all 24 bytes and 24 would
    // need 25.
    int arguments[24] = {};
    link.sendCommand(0x10, 24, arguments);
    EXPECT_TRUE(port.written().empty());
    link.sendCommand(0x10, 23, arguments);
    EXPECT_EQ(port.written().size(), 1u);
}

TEST(HIDZephra, BindsOnConstructionAndUnbindsOnDestruction) {
    RecordingPort port;
    {
        HIDZephra link(&port);
        EXPECT_EQ(port.hidInterface, &link);
    }
    EXPECT_EQ(port.hidInterface, nullptr);
    HIDZephra unbound(nullptr); // no device: sends go nowhere
    unbound.sendCommand(commandStatusRequest);
    EXPECT_EQ(unbound.takeMessage(), nullptr);
}

TEST(HIDZephra, QueueOrderWithDisconnectThenEmpty) {
    RecordingPort port;
    HIDZephra link(&port);
    EXPECT_EQ(link.takeMessage(), nullptr); // empty: nothing changes
    EXPECT_EQ(link.messages.count, 0);

    auto first = report(kindStatusReport, 1);
    auto second = report(kindParameterReply, 2);
    port.deliver(*first);
    first->data[1] = 99; // the device reuses its buffer; the queue holds a copy
    port.deliver(*second);
    // From here writes return false. Only the first one flips the port's connected flag, so only
    // that one notifies the link.
    port.gone = true;
    link.sendCommand(commandStatusRequest); // fails: one disconnect message
    link.sendCommand(commandStatusRequest); // fails again: nothing more

    // The declarators are initialised from left to right, so m1 gets the oldest message.
    std::unique_ptr<HArray> m1(link.takeMessage()), m2(link.takeMessage()), m3(link.takeMessage());
    ASSERT_TRUE(m1 && m2 && m3);
    EXPECT_EQ(m1->data[0], kindStatusReport);
    EXPECT_EQ(m1->data[1], 1);
    EXPECT_EQ(m2->data[0], kindParameterReply);
    ASSERT_EQ(m3->length, 24);
    EXPECT_EQ(std::vector<unsigned char>(m3->data, m3->data + 24), wire({0xFF, 0x01}));
    EXPECT_EQ(link.takeMessage(), nullptr);
}

TEST(HIDZephra, DestructionWithQueuedMessagesFreesThem) {
    RecordingPort port;
    auto link = std::make_unique<HIDZephra>(&port);
    auto r = report(kindStatusReport, 0);
    for (int i = 0; i < 10; ++i)
        port.deliver(*r);
    EXPECT_EQ(link->messages.count, 10);
    link.reset();     // the sanitizer build reports a leak if any survives
    port.deliver(*r); // unbound: dropped
    EXPECT_EQ(port.hidInterface, nullptr);
}

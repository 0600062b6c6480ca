// A reader thread delivers many reports while the window thread drains the
// queue and sends requests: nothing may be lost, duplicated or reordered.
#include "HIDZephra.h"
#include "HThread.h"
#include "RecordingPort.h"

#include <gtest/gtest.h>

#include <memory>

namespace {
// The sequence number travels in two bytes, so the count must stay at or below 65536 for every
// report to be distinct.
constexpr int reportCount = 20000;

class Producer : public HThread {
public:
    explicit Producer(HIDPort& port) : port_(port) {}
    // Called in this destructor because run() of this class can no longer be reached by a virtual
    // call once the base destructor runs.
    ~Producer() override { finishThread(); }

    void run() override {
        HArray report(24);
        for (int i = 0; i < reportCount && running; ++i) {
            report.data[0] = kindStatusReport;
            report.data[1] = static_cast<unsigned char>(i & 0xFF);
            // Low byte first: report 300 carries 0x2C and then 0x01, which the consumer joins
            // again as 0x2C | 0x01 << 8.
            report.data[2] = static_cast<unsigned char>((i >> 8) & 0xFF);
            port_.deliver(report);
        }
    }

private:
    HIDPort& port_;
};
} // namespace

TEST(LinkConcurrency, ProducerConsumerAndSenderLoseNothing) {
    RecordingPort port;
    HIDZephra link(&port);
    Producer producer(port);
    ASSERT_TRUE(producer.start());

    int expected = 0;
    int sends = 0;
    while (expected < reportCount) {
        std::unique_ptr<HArray> message(link.takeMessage());
        if (!message) {
            // Sending whenever the queue is empty makes writes overlap with deliveries on the
            // other thread.
            link.sendCommand(commandStatusRequest);
            ++sends;
            continue;
        }
        ASSERT_EQ(message->length, 24);
        int sequence = message->data[1] | (message->data[2] << 8);
        // One comparison covers all three faults: a lost report gives a higher number, a repeated
        // or late one a lower number.
        ASSERT_EQ(sequence, expected);
        ++expected;
    }
    EXPECT_TRUE(producer.stop(5000));
    EXPECT_EQ(link.takeMessage(), nullptr);
    EXPECT_EQ(static_cast<int>(port.written().size()), sends);
}

TEST(LinkConcurrency, DestroyingTheLinkWaitsForADeliveryUnderWay) {
    for (int round = 0; round < 50; ++round) {
        RecordingPort port;
        Producer producer(port);
        auto link = std::make_unique<HIDZephra>(&port);
        ASSERT_TRUE(producer.start());
        threadprim::sleepMs(1);
        // The producer keeps delivering to the port after this, now with no link bound.
        link.reset(); // deliveries race the teardown; the sanitizers watch
        EXPECT_TRUE(producer.stop(5000));
    }
}

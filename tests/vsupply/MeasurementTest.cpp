// Figures of the programmer's HID road on Windows' own HID stack (Wine's):
// the shipped backend, reader and link against the virtual supply. Printed
// for the README; the bounds only catch a road that stopped working well.
#include "VSupplyFixture.h"

#include "HIDDevice.h"
#include "HIDDevices.h"
#include "HIDZephra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

class HidRoad : public ::testing::Test {
protected:
    void SetUp() override {
        SimSupplyConfig config;
        config.historyIntervalMs = 0;
        plugSupply(config);
        HIDDescriptor* descriptor = HIDDevices().find("TAVRIK INC", "ZEPHRA PSU", 0x0002);
        ASSERT_NE(descriptor, nullptr);
        device = std::make_unique<HIDDevice>(descriptor);
        link = std::make_unique<HIDZephra>(device.get());
    }
    void TearDown() override {
        // The link was given a plain pointer to the device, so it has to go first.
        link.reset();
        device.reset();
    }
    std::unique_ptr<HIDDevice> device;
    std::unique_ptr<HIDZephra> link;
};
} // namespace

// Parameter reads, several outstanding: every reply comes back whole and in order.
TEST_F(HidRoad, ReportsPerSecondThroughReaderAndLink) {
    constexpr int outstanding = 8;
    int sent = 0, received = 0, wrong = 0;
    const auto start = Clock::now();
    auto last = start;
    // Requests are sent for five seconds, at most eight ahead of the replies; after that the loop
    // only collects what is still outstanding.
    while (msSince(start) < 5000 || received < sent) {
        if (msSince(start) < 5000 && sent - received < outstanding) {
            link->sendParameter(static_cast<unsigned char>(sent % 63), 1, false, 0, 0);
            ++sent;
        }
        while (HArray* message = link->takeMessage()) {
            // Replies carry the number asked for in byte 2, so counting both sides modulo 63
            // checks the order: request 63 asks for 0 again and the reply counted as 63 must say
            // 0. A message of another kind counts as wrong and also as received.
            if (message->length != 24 || message->data[0] != kindParameterReply ||
                message->data[2] != received % 63)
                ++wrong;
            ++received;
            last = Clock::now();
            // takeMessage hands the message over to the caller, who has to delete it; null means
            // that none is waiting.
            delete message;
        }
        ASSERT_LT(msSince(last), 2000.0) << "a reply went missing";
        std::this_thread::sleep_for(500us);
    }
    // Measured up to the last reply, so the time for collecting the outstanding ones is included.
    const double seconds = std::chrono::duration<double>(last - start).count();
    std::printf("throughput: %d reports in %.2f s = %.1f reports/s, wrong %d\n", received, seconds,
                received / seconds, wrong);
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(received / seconds, 40.0);
}

// Status request written to status report queued, at varying moments of the
// reader's cycle.
TEST_F(HidRoad, StatusRoundTrip) {
    std::vector<double> times;
    unsigned seed = 12345;
    for (int i = 0; i < 200; ++i) {
        // A fixed seed gives the same pauses on each run, from 0 to just under 25 ms. Unsigned
        // overflow wraps by definition, and the shift drops the low bits, which repeat soonest in
        // such a generator.
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 25000));
        const auto sentAt = Clock::now();
        link->sendCommand(commandStatusRequest);
        bool answered = false;
        while (!answered) {
            if (HArray* message = link->takeMessage()) {
                // Messages of other kinds are deleted and the wait goes on, so the time runs until
                // a status report is taken.
                answered = message->data[0] == kindStatusReport;
                delete message;
            }
            ASSERT_LT(msSince(sentAt), 2000.0) << "no status report";
            std::this_thread::sleep_for(200us);
        }
        times.push_back(msSince(sentAt));
    }
    std::sort(times.begin(), times.end());
    // Needs the sorted times. The index is rounded down: with 200 values 0.5 gives element 99 and
    // 0.99 gives element 197.
    auto at = [&](double q) { return times[static_cast<size_t>(q * (times.size() - 1))]; };
    std::printf("round trip (200 status requests): median %.1f ms, 99th percentile %.1f ms, "
                "min %.1f ms, max %.1f ms\n",
                at(0.5), at(0.99), times.front(), times.back());
    EXPECT_LT(at(0.5), 40.0);
}

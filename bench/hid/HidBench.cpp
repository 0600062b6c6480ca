// Measures the programmer's HID road on the simulated supply: reports per
// second through reader and link, status round-trip time, and the processor
// time of an idle open device.
//
//   hid_bench [seconds of throughput run, default 5] [idle seconds, default 10]
#include "HIDDevice.h"
#include "HIDDevices.h"
#include "HIDZephra.h"
#include "ProcessTime.h"
#include "SimBus.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {
using Clock = std::chrono::steady_clock;

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// The supply as the programmer opens it: found, opened, link bound.
struct Session {
    explicit Session(const SimSupplyConfig& config) {
        SimBus::instance().reset();
        SimBus::instance().addSupply(config);
        HIDDevices devices;
        HIDDescriptor* descriptor =
            devices.find(supplyManufacturer, supplyProduct, supplyProductIds[0]);
        if (descriptor == nullptr) {
            std::fprintf(stderr, "simulated supply not found\n");
            std::exit(1);
        }
        device = std::make_unique<HIDDevice>(descriptor);
        link = std::make_unique<HIDZephra>(device.get());
    }
    ~Session() {
        link.reset();
        device.reset();
    }
    std::unique_ptr<HIDDevice> device;
    std::unique_ptr<HIDZephra> link;
};

SimSupplyConfig quiet() {
    SimSupplyConfig config;
    config.historyIntervalMs = 0;
    return config;
}

// Parameter reads with rotating indices, a few outstanding at a time; every
// reply must come back, in order.
void throughput(double seconds) {
    Session session(quiet());
    constexpr int outstandingLimit = 8;
    int sent = 0, received = 0, wrong = 0;
    const auto start = Clock::now();
    const auto stopSending = start + std::chrono::duration<double>(seconds);
    auto lastReply = start;
    while (Clock::now() < stopSending || received < sent) {
        if (Clock::now() < stopSending && sent - received < outstandingLimit) {
            session.link->sendParameter(static_cast<unsigned char>(sent % 63), 1, false, 0, 0);
            ++sent;
        }
        while (HArray* message = session.link->takeMessage()) {
            if (message->length != 24 || message->data[0] != kindParameterReply ||
                message->data[2] != received % 63)
                ++wrong;
            ++received;
            lastReply = Clock::now();
            delete message;
        }
        if (msBetween(lastReply, Clock::now()) > 2000)
            break; // a reply went missing
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const double elapsed = msBetween(start, lastReply) / 1000.0;
    std::printf("throughput: %d reports in %.2f s = %.1f reports/s; lost %d, wrong %d\n", received,
                elapsed, received / elapsed, sent - received, wrong);
}

// Status request written to status report queued, with the request at
// varying moments of the reader's cycle.
void roundTrip(int rounds) {
    Session session(quiet());
    std::vector<double> times;
    unsigned seed = 12345;
    for (int i = 0; i < rounds; ++i) {
        seed = seed * 1103515245u + 12345u;
        std::this_thread::sleep_for(std::chrono::microseconds((seed >> 8) % 25000));
        const auto sentAt = Clock::now();
        session.link->sendCommand(commandStatusRequest);
        for (;;) {
            HArray* message = session.link->takeMessage();
            if (message != nullptr) {
                const bool status = message->data[0] == kindStatusReport;
                delete message;
                if (status)
                    break;
            }
            if (msBetween(sentAt, Clock::now()) > 2000) {
                std::printf("round trip: no status report within 2 s\n");
                return;
            }
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        times.push_back(msBetween(sentAt, Clock::now()));
    }
    std::sort(times.begin(), times.end());
    auto at = [&](double q) { return times[static_cast<size_t>(q * (times.size() - 1))]; };
    std::printf("round trip (%d status requests): median %.1f ms, 99th percentile %.1f ms, "
                "min %.1f ms, max %.1f ms\n",
                rounds, at(0.5), at(0.99), times.front(), times.back());
}

// An open device with a bound link and no traffic from the host; the supply
// sends its status history every 5 s as usual.
void idle(double seconds) {
    Session session{SimSupplyConfig{}};
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const double before = processSeconds();
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double used = processSeconds() - before;
    const double elapsed = msBetween(start, Clock::now()) / 1000.0;
    std::printf("idle open device: %.3f s processor time in %.1f s (%.2f %% of one core)\n", used,
                elapsed, 100.0 * used / elapsed);
    while (HArray* message = session.link->takeMessage())
        delete message;
}
} // namespace

int main(int argc, char** argv) {
    const double runSeconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    const double idleSeconds = argc > 2 ? std::atof(argv[2]) : 10.0;
    throughput(runSeconds);
    roundTrip(200);
    idle(idleSeconds);
    SimBus::instance().reset();
    return 0;
}

// The simulated supply's own answers: plausible values on both scale sets,
// its parameter memory, and the wire log.
#include "SimFactoryParams.h"
#include "SimSupply.h"
#include "SimTestSupport.h"

#include <cmath>
#include <fstream>

namespace {
double volts(uint8_t raw, SimScale scale, uint8_t firmware) {
    return raw * simScaleFactor(scale, firmware);
}
} // namespace

TEST(SimSupply, StatusValuesArePlausibleOnBothScaleSets) {
    for (uint8_t firmware : {uint8_t{0x13}, uint8_t{0x21}}) {
        SCOPED_TRACE(firmware);
        SimSupplyConfig config;
        config.firmware = firmware;
        SimSupply supply(config);
        for (double t = 0; t < 600; t += 7.3) {
            auto r = supply.statusReport(t);
            ASSERT_EQ(r.size(), 24u);
            ASSERT_EQ(r[0], 0x21);
            const double tolerance = simScaleFactor(SimScale::input, firmware) / 2 + 1e-9;
            EXPECT_GE(volts(r[2], SimScale::input, firmware), 12.0 - tolerance);
            EXPECT_LE(volts(r[2], SimScale::input, firmware), 14.4 + tolerance);
            EXPECT_NEAR(volts(r[4], SimScale::rail3, firmware), 3.3, 0.05);
            EXPECT_NEAR(volts(r[5], SimScale::rail5, firmware), 5.0, 0.06);
            EXPECT_NEAR(volts(r[6], SimScale::rail12, firmware), 12.0, 0.15);
            EXPECT_GE(static_cast<int8_t>(r[12]), 30);
            EXPECT_LE(static_cast<int8_t>(r[12]), 45);
            EXPECT_EQ(r[17], config.mode);
            EXPECT_EQ(r[23], firmware);
            EXPECT_EQ(r[7] & 0x1C, 0x1C); // the rails lie within their stored limits
        }
    }
}

TEST(SimSupply, MeasurementsMoveOverTime) {
    SimSupply supply(SimSupplyConfig{});
    EXPECT_NE(supply.statusReport(0)[2], supply.statusReport(60)[2]);
}

TEST(SimSupply, FactoryVoltageSettingsFollowTheFirmwareScale) {
    // Startup zone 11.24 V: raw 100 on the first set, 72 on the second.
    EXPECT_EQ(simFactoryStore(0x13)[4], 100);
    EXPECT_EQ(simFactoryStore(0x21)[4], 72);
    auto store = simFactoryStore(0x21);
    EXPECT_EQ(store[28], 85);                     // maximum temperature
    EXPECT_EQ(store[29], 0xEC);                   // minimum temperature, -20
    EXPECT_EQ(store[60] << 8 | store[61], 65535); // never
    EXPECT_EQ(store[255], 0xFF);
}

TEST(SimSupply, HistoryMarksItsNewestEntry) {
    SimSupplyConfig config;
    SimSupply supply(config);
    int previous = 0;
    for (int i = 0; i < 30; ++i) {
        auto r = supply.historyReport(i);
        ASSERT_EQ(r[0], 0x32);
        EXPECT_GE(r[1], 2);
        EXPECT_LE(r[1], 23);
        EXPECT_NE(r[1], previous);
        EXPECT_NE(r[r[1]], 0); // the newest entry holds an input-voltage sample
        previous = r[1];
    }
}

class SimWireLog : public SimBusTest {};

// A program left running on the simulated supply must not grow without end.
TEST_F(SimWireLog, KeepsOnlyTheLatestRecordsUpToItsLimit) {
    bus.setWireLogLimit(3);
    bus.addSupply(quietSupply());
    auto descriptor = findSupply();
    ASSERT_TRUE(descriptor);
    hidplatform::Handle h =
        hidplatform::openPath(descriptor->path(), hidplatform::accessWrite, false);
    uint32_t written = 0;
    for (uint8_t index : {0x2C, 0x2D}) {
        Bytes request = padded({0xA4, 0xA1, index, 0x02});
        ASSERT_TRUE(hidplatform::writeFile(h, request.data(), 24, &written));
        ASSERT_TRUE(waitFor([&] {
            std::vector<SimWireRecord> log = bus.wireLog();
            return !log.empty() && !log.back().toDevice && log.back().bytes[2] == index;
        }));
    }
    hidplatform::closeHandle(h);

    std::vector<SimWireRecord> log = bus.wireLog();
    ASSERT_EQ(log.size(), 3u);
    // The first request went; its answer, then the second request and answer stay.
    EXPECT_FALSE(log[0].toDevice);
    EXPECT_EQ(log[0].bytes[2], 0x2C);
    EXPECT_TRUE(log[1].toDevice);
    EXPECT_EQ(log[1].bytes[2], 0x2D);
    EXPECT_FALSE(log[2].toDevice);
    EXPECT_EQ(log[2].bytes[2], 0x2D);
}

TEST_F(SimWireLog, LogFileHoldsOneHexLinePerReportInWireOrder) {
    auto path = std::filesystem::temp_directory_path() / "zephra-sim-wirelog-test.txt";
    std::filesystem::remove(path);
    bus.setWireLogFile(path.string());
    bus.addSupply(quietSupply());
    auto descriptor = findSupply();
    ASSERT_TRUE(descriptor);
    hidplatform::Handle h =
        hidplatform::openPath(descriptor->path(), hidplatform::accessWrite, false);
    Bytes request = padded({0xA4, 0xA1, 0x2C, 0x02});
    uint32_t written = 0;
    ASSERT_TRUE(hidplatform::writeFile(h, request.data(), 24, &written));
    ASSERT_TRUE(waitFor([&] { return bus.wireLog().size() >= 2; })); // after the reply delay
    hidplatform::closeHandle(h);

    std::ifstream in(path);
    std::string first, second;
    std::getline(in, first);
    std::getline(in, second);
    EXPECT_EQ(first, "> A4 A1 2C 02 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(second, "< 31 01 2C 02 0E 10 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    in.close(); // Windows removes no file that is still open
    std::filesystem::remove(path);
}

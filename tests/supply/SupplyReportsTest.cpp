/*
 * Feeds hand-built 24-byte reports to SupplyReports::read and checks which event, if any, comes
 * back. The first byte selects the kind: status, parameter value, history or the link's disconnect
 * message; an unknown kind or a wrong length gives no event. A session also carries state, since a
 * status report's firmware byte can change the scale set used for that report and the later ones.
 * The order of reads within one session therefore matters, and tests that need a fresh start build
 * a new SupplyReports.
 */
#include "SupplyReports.h"

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

namespace {
// Byte 2 is the unscaled input voltage. The last byte holds the firmware with the major number in
// its high half, so 0x13 is 1.3 and 0x21 is 2.1.
std::vector<unsigned char> statusReport(unsigned char firmware, unsigned char input) {
    std::vector<unsigned char> report(24, 0);
    report[0] = 0x21;
    report[2] = input;
    report[23] = firmware;
    return report;
}

// Reads through the caller's session, so a call can switch its scale set for the calls after it. A
// missing event fails the expectation and returns -1, which no expected voltage here equals.
float inputVoltage(SupplyReports& reports, const std::vector<unsigned char>& report) {
    auto event = reports.read(report.data(), static_cast<int>(report.size()));
    EXPECT_TRUE(event && std::holds_alternative<StatusEvent>(*event));
    return event ? std::get<StatusEvent>(*event).reading.inputVoltage : -1;
}
} // namespace

// Firmware 2 switches the session's set before that report's voltages are
// scaled, and the set stays for the session; another session, and the
// programmer's table, are not touched.
TEST(SupplyReports, EachSessionKeepsItsOwnScaleSet) {
    SupplyReports firmware1, firmware2;
    EXPECT_EQ(firmware2.scaleSet(), ScaleSet::first);
    // The raw value 100 times 0.1552 gives 15.52; with the first set's factor 0.1123 it would be
    // 11.23.
    EXPECT_FLOAT_EQ(inputVoltage(firmware2, statusReport(0x20, 100)), 15.52f);
    EXPECT_EQ(firmware2.scaleSet(), ScaleSet::firmware2);
    EXPECT_FLOAT_EQ(inputVoltage(firmware2, statusReport(0x13, 100)), 15.52f); // stays
    // Read after the other session has switched: a scale set shared between sessions would give
    // 15.52 here too.
    EXPECT_FLOAT_EQ(inputVoltage(firmware1, statusReport(0x13, 100)), 11.23f);
    EXPECT_EQ(firmware1.scaleSet(), ScaleSet::first);
    EXPECT_FALSE(firmware2ScalesInUse());
    EXPECT_EQ(paramRow(4, firmware2.scaleSet()).factor, 0.1552);
    EXPECT_EQ(paramRow(4, firmware1.scaleSet()).factor, 0.1123);
}

// Sessions on two threads at once, as serve and a library would run them:
// no shared table between them (the thread sanitizer build watches this).
TEST(SupplyReports, SessionsOnTwoThreadsDoNotMeet) {
    // A new session for each report makes every firmware 2 pass start from the first set and
    // switch again, 2000 times over. The event is tested before std::get, so an empty result only
    // clears the flag. Exact float comparison holds because the expected value came from the same
    // calculation.
    auto run = [](unsigned char firmware, float expected, bool& allRight) {
        allRight = true;
        for (int i = 0; i < 2000; ++i) {
            SupplyReports reports;
            const auto report = statusReport(firmware, 100);
            auto event = reports.read(report.data(), 24);
            allRight =
                allRight && event && std::get<StatusEvent>(*event).reading.inputVoltage == expected;
        }
    };
    SupplyReports oneFirst, oneSecond;
    const float firstVolts = inputVoltage(oneFirst, statusReport(0x13, 100));
    const float secondVolts = inputVoltage(oneSecond, statusReport(0x21, 100));
    // If both firmwares gave the same voltage, a mix-up of the tables between the threads would go
    // unnoticed.
    ASSERT_NE(firstVolts, secondVolts);
    bool first = false, second = false;
    // std::thread copies its arguments, so std::ref is needed for the result to reach the local
    // flag. Each flag is written by one thread and read only after the joins, so a plain bool is
    // enough.
    std::thread a(run, 0x13, firstVolts, std::ref(first));
    std::thread b(run, 0x21, secondVolts, std::ref(second));
    a.join();
    b.join();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}

// Only the link's own disconnect message means the supply is gone.
TEST(SupplyReports, OneRuleForGone) {
    struct Case {
        std::vector<unsigned char> bytes;
        bool gone;
    };
    std::vector<unsigned char> link(24, 0);
    link[0] = 0xFF;
    link[1] = 0x01;
    // Same length and first byte as the disconnect message; only the second byte differs.
    std::vector<unsigned char> otherSecond = link;
    otherSecond[1] = 0x02;
    const Case cases[] = {
        {link, true},
        {otherSecond, false},
        {std::vector<unsigned char>(link.begin(), link.begin() + 2), false}, // too short
        {std::vector<unsigned char>(link.begin(), link.begin() + 23), false},
    };
    for (const Case& c : cases) {
        SupplyReports reports;
        auto event = reports.read(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(event && std::holds_alternative<GoneEvent>(*event), c.gone)
            << c.bytes.size() << " bytes, byte 1 = " << int(c.bytes[1]);
        // A message that is not the disconnect must give no event at all, not merely an event of
        // another kind.
        EXPECT_EQ(event.has_value(), c.gone);
    }
}

TEST(SupplyReports, ParameterValuesHistoriesAndOtherKinds) {
    SupplyReports reports;
    // Byte 2 carries the parameter's index and bytes 4 and 5 its value; the bytes between stay
    // zero.
    std::vector<unsigned char> reply(24, 0);
    reply[0] = 0x31;
    reply[2] = 44;
    reply[4] = 0x0E;
    reply[5] = 0x10;
    auto value = reports.read(reply.data(), 24);
    ASSERT_TRUE(value && std::holds_alternative<ParameterValueEvent>(*value));
    EXPECT_EQ(std::get<ParameterValueEvent>(*value).index, 44);
    EXPECT_EQ(std::get<ParameterValueEvent>(*value).b1, 0x0E);
    EXPECT_EQ(std::get<ParameterValueEvent>(*value).b2, 0x10);

    std::vector<unsigned char> history(24, 0);
    history[0] = 0x32;
    history[1] = 5;
    // Byte 2 gets 1 and byte 23 gets 22, so the checks on the first and last entry would show a
    // range that starts or ends one byte off.
    for (int i = 2; i < 24; ++i)
        history[i] = static_cast<unsigned char>(i - 1);
    auto kept = reports.read(history.data(), 24);
    ASSERT_TRUE(kept && std::holds_alternative<HistoryEvent>(*kept));
    EXPECT_EQ(std::get<HistoryEvent>(*kept).history.markedPosition, 5);
    EXPECT_EQ(std::get<HistoryEvent>(*kept).history.entries.front(), 1);
    EXPECT_EQ(std::get<HistoryEvent>(*kept).history.entries.back(), 22);

    std::vector<unsigned char> other(24, 0x40);
    EXPECT_FALSE(reports.read(other.data(), 24));
    EXPECT_FALSE(reports.read(reply.data(), 23)); // shorter than a report
    // The length is right here, so only a check of the pointer itself can turn this down.
    EXPECT_FALSE(reports.read(nullptr, 24));
}

/*
 * Compares what the demo's window shows with values worked out in the test process from the same
 * raw reports, taken from the wire log. Auto refresh is switched off before such a comparison, so
 * that the window and the newest logged report stay in step. The first test covers request pacing
 * and all status fields, the second the voltage factors that depend on the firmware version.
 */
#include "DemoProgram.h"

#include "ParamTable.h"
#include "ParamValue.h"
#include "StatusFields.h"
#include "StatusReading.h"
#include "resource.h"

#include <gtest/gtest.h>

using namespace windriver;

namespace {
void setAutoRefresh(HWND dialog, bool on) {
    setCheckByClick(dialog, IDC_AUTO_REFRESH, on);
}
} // namespace

TEST(LiveValues, StatusReportsFillEveryFieldWhileAutoRefreshPacesTheRequests) {
    DemoProgram demo;
    ASSERT_TRUE(demo.start());
    ASSERT_NE(demo.waitForMainWindow(), nullptr);
    ASSERT_TRUE(demo.waitForCaption("Zephra ver: 2.1 mode: 03"));
    EXPECT_TRUE(isChecked(demo.dialog, IDC_AUTO_REFRESH));

    // One status request a second.
    const int before = demo.written({0x81});
    Sleep(3100);
    // At one request a second, 3100 ms should give three; one more or less is allowed for timer
    // drift.
    const int paced = demo.written({0x81}) - before;
    EXPECT_GE(paced, 2);
    EXPECT_LE(paced, 4);

    // Off: no more requests.
    setAutoRefresh(demo.dialog, false);
    // Lets a request already under way reach the log before the count is taken as the baseline.
    Sleep(300);
    const int frozen = demo.written({0x81});
    Sleep(2500);
    EXPECT_EQ(demo.written({0x81}), frozen);

    // Every field, the hidden lower band included, shows the last report.
    const WireRecord last = demo.lastSent(0x21);
    ASSERT_EQ(last.bytes.size(), 24u);
    // The scales are state of the test process, separate from the demo's, so they are reset in
    // case an earlier decode changed them.
    restoreFirstScales();
    const StatusReading reading = decodeStatus(last.bytes.data(), 24);
    ASSERT_TRUE(reading.valid);
    for (const StatusFieldText& field : statusFields)
        EXPECT_EQ(itemText(demo.dialog, field.id), field.text(reading)) << "control " << field.id;
    EXPECT_EQ(windowText(demo.dialog), captionText(reading));

    // On again: the requests come back within a second.
    setAutoRefresh(demo.dialog, true);
    // One period of a second, plus half a second of slack.
    EXPECT_TRUE(waitUntil([&] { return demo.written({0x81}) > frozen; }, 1500));
}

namespace {
struct ScaleCase {
    const char* firmware;
    const char* caption;
    double inputFactor; // rows 0 and 4 to 7: input voltage and ignition
    double rail12Factor;
    double rail5Factor;
    double rail3Factor;
};

std::string scaled(const WireRecord& status, int byte, double factor) {
    return voltageText(scaleVoltage(status.bytes[static_cast<size_t>(byte)], factor));
}
} // namespace

TEST(LiveValues, FirmwareTwoSwitchesTheScalesOfStatusAndParameterValues) {
    // The firmware's high digit is the major version and the low one the minor: 0x13 is shown as
    // 1.3 and 0x20 as 2.0.
    const ScaleCase cases[] = {
        {"0x13", "Zephra ver: 1.3 mode: 03", 0.1123, 0.0766, 0.0375, 0.0188},
        {"0x20", "Zephra ver: 2.0 mode: 03", 0.1552, 0.1165, 0.0389, 0.0195},
    };
    for (const ScaleCase& c : cases) {
        SCOPED_TRACE(c.firmware);
        DemoProgram demo(DemoProgram::Environment{{"ZEPHRA_SIM_FIRMWARE", c.firmware}});
        ASSERT_TRUE(demo.start());
        ASSERT_NE(demo.waitForMainWindow(), nullptr);
        ASSERT_TRUE(demo.waitForCaption(c.caption));

        const int position = optionPosition(demo.dialog, "Ignition HIGH limit");
        // Rules out both -1, for a name not found, and 0, the prompt entry.
        ASSERT_GT(position, 0);
        chooseComboEntry(demo.dialog, IDC_OPTION_LIST, position);
        ASSERT_TRUE(waitUntil([&] { return itemEnabled(demo.dialog, IDC_OPTION_VALUE); }, 3000));
        // Without this a newer report could arrive between reading the log and reading the fields;
        // the pause lets the last one reach the window.
        setAutoRefresh(demo.dialog, false);
        Sleep(700);

        const WireRecord status = demo.lastSent(0x21);
        ASSERT_EQ(status.bytes.size(), 24u);
        EXPECT_EQ(itemText(demo.dialog, IDC_VOLTAGE_IN), scaled(status, 2, c.inputFactor));
        EXPECT_EQ(itemText(demo.dialog, IDC_IGNITION), scaled(status, 3, c.inputFactor));
        EXPECT_EQ(itemText(demo.dialog, IDC_VOLTAGE_3V), scaled(status, 4, c.rail3Factor));
        EXPECT_EQ(itemText(demo.dialog, IDC_VOLTAGE_5V), scaled(status, 5, c.rail5Factor));
        EXPECT_EQ(itemText(demo.dialog, IDC_VOLTAGE_12V), scaled(status, 6, c.rail12Factor));

        const WireRecord reply = demo.lastSent(0x31);
        ASSERT_EQ(reply.bytes.size(), 24u);
        // The expected text is built from row 0 of the table, so the reply must be the one for
        // that row.
        ASSERT_EQ(reply.bytes[2], 0x00);
        // A copy, so that setting the factor leaves the shared table alone and the expected text
        // does not depend on the scale it currently holds.
        ParamInfo row = paramTable[0];
        row.factor = c.inputFactor;
        EXPECT_EQ(itemText(demo.dialog, IDC_OPTION_VALUE),
                  formatParamValue(row, reply.bytes[4], reply.bytes[5]));
    }
}

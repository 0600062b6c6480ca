// The shipped Zephra.exe on Windows' own HID stack (Wine's), against the
// virtual supply: finding it, showing its status, reading and writing its
// parameters with the exact wire bytes, and the pulled cable.
#include "ShippedProgrammer.h"

#include "ParamTable.h"
#include "ParamValue.h"
#include "StatusFields.h"
#include "StatusReading.h"
#include "resource.h"

#include <gtest/gtest.h>

using namespace windriver;

namespace {
// Stops the status requests and checks every field against the supply's last
// status report.
void expectFieldsShowLastStatus(HWND dialog) {
    setCheckByClick(dialog, IDC_AUTO_REFRESH, false);
    Sleep(700); // the last answer arrives and one 200 ms tick shows it
    const SimSupply::Report last = virtualSupply().lastStatus();
    ASSERT_EQ(last.size(), 24u);
    restoreFirstScales();
    const StatusReading reading = decodeStatus(last.data(), 24);
    ASSERT_TRUE(reading.valid);
    for (const StatusFieldText& field : statusFields)
        EXPECT_EQ(itemText(dialog, field.id), field.text(reading)) << "control " << field.id;
    EXPECT_EQ(windowText(dialog), captionText(reading));
}

void chooseAndWaitForValue(HWND dialog, const std::string& name) {
    const int position = comboFind(dialog, IDC_OPTION_LIST, name);
    ASSERT_GT(position, 0) << name;
    chooseComboEntry(dialog, IDC_OPTION_LIST, position);
    ASSERT_TRUE(waitUntil([&] { return itemEnabled(dialog, IDC_OPTION_VALUE); }, 3000)) << name;
}
} // namespace

// Product id 2 is found by the first search, 0xD001 by the second; the
// caption and every field show the supply's last status report.
TEST(ShippedProgrammerOnHid, FindsTheSupplyByEitherProductIdAndShowsItsStatus) {
    for (uint16_t productId : {0x0002, 0xD001}) {
        SCOPED_TRACE(productId);
        SimSupplyConfig config;
        config.productId = productId;
        plugSupply(config);
        ShippedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        ASSERT_NE(programmer.waitForMainWindow(), nullptr);
        ASSERT_TRUE(programmer.waitForCaption("Zephra ver: 2.1 mode: 03"));
        EXPECT_FALSE(hasMessageBox(programmer.processId(), "Device not found"));
        // The first request is the status request, a whole 24-byte report.
        const std::vector<WireRecord> wire = supplyWire();
        ASSERT_FALSE(wire.empty());
        EXPECT_TRUE(wire[0].toDevice);
        EXPECT_EQ(wire[0].bytes.size(), 24u);
        EXPECT_TRUE(wire[0].is({0x81}));
        expectFieldsShowLastStatus(programmer.dialog);
    }
}

TEST(ShippedProgrammerOnHid, FirmwareOneUsesTheFirstScaleSet) {
    SimSupplyConfig config;
    config.firmware = 0x13;
    plugSupply(config);
    ShippedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    ASSERT_NE(programmer.waitForMainWindow(), nullptr);
    ASSERT_TRUE(programmer.waitForCaption("Zephra ver: 1.3 mode: 03"));
    expectFieldsShowLastStatus(programmer.dialog);
    const SimSupply::Report last = virtualSupply().lastStatus();
    // First set: input voltage factor 0.1123.
    EXPECT_EQ(itemText(programmer.dialog, IDC_VOLTAGE_IN),
              voltageText(scaleVoltage(last[2], 0.1123)));
}

// A supply whose identity differs in one point is not the supply.
TEST(ShippedProgrammerOnHid, AnyOtherIdentityIsDeviceNotFound) {
    struct Case {
        const char* name;
        void (*change)(SimSupplyConfig&);
    };
    const Case cases[] = {
        {"other product id", [](SimSupplyConfig& c) { c.productId = 0x0003; }},
        {"manufacturer in other case", [](SimSupplyConfig& c) { c.manufacturer = u"Tavrik Inc"; }},
        {"no product string", [](SimSupplyConfig& c) { c.product.reset(); }},
        {"37-byte input reports", [](SimSupplyConfig& c) { c.inputReportLength = 37; }},
        {"25-byte output reports", [](SimSupplyConfig& c) { c.outputReportLength = 25; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimSupplyConfig config;
        c.change(config);
        plugSupply(config);
        ShippedProgrammer programmer;
        ASSERT_TRUE(programmer.start());
        HWND box = findMessageBox(programmer.processId(), "Device not found", 20000);
        ASSERT_NE(box, nullptr);
        pressOk(box);
        ASSERT_NE(programmer.waitForMainWindow(5000), nullptr);
        EXPECT_EQ(windowText(programmer.dialog), "Zephra ver: --");
        for (const WireRecord& r : supplyWire())
            EXPECT_FALSE(r.toDevice) << "the program wrote to a device it did not select";
    }
}

// A parameter read and write as the supply received them, and the value it
// stored; then the reset to factory values.
TEST(ShippedProgrammerOnHid, ParameterReadWriteAndResetReachTheSupplyByteForByte) {
    plugSupply();
    ShippedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    ASSERT_NE(programmer.waitForMainWindow(), nullptr);
    ASSERT_TRUE(programmer.waitForCaption("Zephra ver: 2.1 mode: 03"));
    HWND dialog = programmer.dialog;
    const uint16_t factory = virtualSupply().parameter(0x2C, 2);

    chooseAndWaitForValue(dialog, "Off-delay MODE 3");
    EXPECT_TRUE(waitForWritten({0xA4, 0xA1, 0x2C, 0x02}));
    EXPECT_EQ(itemText(dialog, IDC_OPTION_VALUE),
              formatParamValue(paramTable[36], static_cast<unsigned char>(factory >> 8),
                               static_cast<unsigned char>(factory & 0xFF)));

    setItemText(dialog, IDC_OPTION_VALUE, "00:30:00");
    clickButton(dialog, IDC_SEND);
    ASSERT_TRUE(waitForWritten({0xA4, 0xA0, 0x2C, 0x02, 0x07, 0x08}));
    EXPECT_EQ(virtualSupply().parameter(0x2C, 2), 0x0708);

    const int position = comboFind(dialog, IDC_OPTION_LIST, "Reset to factory defaults");
    ASSERT_GT(position, 0);
    chooseComboEntry(dialog, IDC_OPTION_LIST, position);
    clickButtonAndWait(dialog, IDC_SEND);
    ASSERT_TRUE(waitForWritten({0xA4, 0xA0, 0xFF, 0x01, 0xFF}));
    EXPECT_TRUE(waitUntil([&] { return virtualSupply().parameter(0x2C, 2) == factory; }, 2000));
    for (const WireRecord& r : supplyWire())
        EXPECT_EQ(r.bytes.size(), 24u);
}

// Pulled while running: the next status request fails with "not connected",
// the next tick shows the message, and OK ends the program.
TEST(ShippedProgrammerOnHid, PulledCableShowsDeviceDisconnectedAndEndsTheProgram) {
    plugSupply();
    ShippedProgrammer programmer;
    ASSERT_TRUE(programmer.start());
    ASSERT_NE(programmer.waitForMainWindow(), nullptr);
    ASSERT_TRUE(programmer.waitForCaption("Zephra ver: 2.1 mode: 03"));

    const ULONGLONG pulled = GetTickCount64();
    virtualSupply().pull();
    HWND box = findMessageBox(programmer.processId(), "Device disconnected!", 5000);
    ASSERT_NE(box, nullptr);
    const auto elapsed = static_cast<long>(GetTickCount64() - pulled);
    // At most one refresh period until the failing request, then one tick.
    EXPECT_LE(elapsed, 1000 + 200 + 500);
    std::printf("pulled cable to \"Device disconnected!\": %ld ms\n", elapsed);
    virtualSupply().unplug();

    pressOk(box);
    ASSERT_TRUE(programmer.program.waitForExit(5000));
    EXPECT_EQ(programmer.program.exitCode(), 0u);
}

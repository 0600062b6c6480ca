#include "HIDSupplies.h"
#include "SimTestSupport.h"

#include <string>

namespace {
const std::string noDevice =
    "No device found - set the -manuf, -product, -vendor, -pid propperly:\n";

// find() with the window's arguments; returns what it printed.
std::string searchOutput(uint16_t productId, std::unique_ptr<HIDDescriptor>& result) {
    HIDDevices devices;
    testing::internal::CaptureStdout();
    result.reset(devices.find("TAVRIK INC", "ZEPHRA PSU", productId));
    return testing::internal::GetCapturedStdout();
}

// The interactive path with `choice` on standard input.
std::string chooseOutput(const std::string& choice, std::unique_ptr<HIDDescriptor>& result) {
    feedStdin(choice);
    HIDDevices devices;
    testing::internal::CaptureStdout();
    result.reset(devices.find(nullptr, nullptr, 0));
    return testing::internal::GetCapturedStdout();
}

class Discovery : public SimBusTest {};
} // namespace

TEST_F(Discovery, OneSupplyIsFoundSilently) {
    bus.addSupply();
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(searchOutput(0x0002, found), "");
    ASSERT_TRUE(found);
    EXPECT_STREQ(found->manufacturer, "TAVRIK INC");
    EXPECT_STREQ(found->product, "ZEPHRA PSU");
    EXPECT_EQ(found->vendorId, 0x04D8);
    EXPECT_EQ(found->productId, 0x0002);
    EXPECT_EQ(found->capabilities.InputReportByteLength, 24);
    EXPECT_EQ(found->capabilities.OutputReportByteLength, 24);
    EXPECT_EQ(found->detailSize, static_cast<int32_t>(4 + std::string(found->path()).size() + 1));
    EXPECT_EQ(std::string(found->path()).rfind("\\\\?\\hid#vid_04d8&pid_0002#", 0), 0u);
}

TEST_F(Discovery, TwoSuppliesAreListedAndNoneIsSelected) {
    bus.addSupply();
    bus.addSupply();
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(searchOutput(0x0002, found),
              "Too many devices - set the -manuf, -product, -vendor, -pid propperly:\n"
              "Manuf=TAVRIK INC product=ZEPHRA PSU vendor=4d8 pid=2\n"
              "Manuf=TAVRIK INC product=ZEPHRA PSU vendor=4d8 pid=2\n");
    EXPECT_FALSE(found);
}

TEST_F(Discovery, NearMissesDoNotMatch) {
    struct Case {
        const char* what;
        SimSupplyConfig config;
    };
    std::vector<Case> cases(7);
    cases[0] = {"37-byte input reports", {}};
    cases[0].config.inputReportLength = 37;
    cases[1] = {"37-byte output reports", {}};
    cases[1].config.outputReportLength = 37;
    cases[2] = {"manufacturer differs in case", {}};
    cases[2].config.manufacturer = u"Tavrik Inc";
    cases[3] = {"other product", {}};
    cases[3].config.product = u"ZEPHRA PSU2";
    cases[4] = {"other vendor", {}};
    cases[4].config.vendorId = 0x04D9;
    cases[5] = {"no product string", {}};
    cases[5].config.product.reset();
    cases[6] = {"no capabilities", {}};
    cases[6].config.capabilitiesFail = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bus.reset();
        bus.addSupply(c.config);
        std::unique_ptr<HIDDescriptor> found;
        EXPECT_EQ(searchOutput(0x0002, found), noDevice);
        EXPECT_FALSE(found);
    }
}

TEST_F(Discovery, SecondProductIdIsFoundWhenTheFirstIsAbsent) {
    SimSupplyConfig config;
    config.productId = 0xD001;
    bus.addSupply(config);
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(searchOutput(0x0002, found), noDevice);
    EXPECT_FALSE(found);
    EXPECT_EQ(searchOutput(0xD001, found), "");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->productId, 0xD001);
}

TEST_F(Discovery, ProbeThatCannotOpenIsSkippedWithoutAWord) {
    SimSupplyConfig held;
    held.openError = 5; // held exclusively by the system
    bus.addSupply(held);
    bus.addSupply();
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(searchOutput(0x0002, found), "");
    EXPECT_TRUE(found);
}

TEST_F(Discovery, FailingAttributeReadEndsTheWalkWithWhatWasCollected) {
    SimSupplyConfig broken;
    broken.attributesFail = true;
    bus.addSupply();
    bus.addSupply(broken);
    bus.addSupply(); // never examined, so the first is the only match
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(searchOutput(0x0002, found), "");
    EXPECT_TRUE(found);

    bus.reset();
    bus.addSupply(broken);
    bus.addSupply();
    EXPECT_EQ(searchOutput(0x0002, found), noDevice);
    EXPECT_FALSE(found);
}

TEST_F(Discovery, PlatformErrorsOfTheWalkArePrintedAndEndIt) {
    struct Case {
        SimBusFaults faults;
        std::string printed;
        bool selected; // the supply before the failing step is still selected
    };
    SimBusFaults openSet, enumeration, detailSize, detail;
    openSet.openSetError = 5;
    enumeration.enumFailIndex = 1;
    detailSize.detailSizeFailIndex = 1;
    detail.detailFailIndex = 1;
    const Case cases[] = {
        {openSet, "SetupDiGetClassDevs failed with error: 5\n", false},
        {enumeration, "SetupDiEnumDeviceInterfaces failed with error: 31\n", true},
        {detailSize, "SetupDiGetDeviceInterfaceDetail failed with error: 31\n", true},
        {detail, "Error in SetupDiGetDeviceInterfaceDetail failed with error: 31\n", true},
    };
    bus.addSupply();
    bus.addSupply();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.printed);
        bus.setFaults(c.faults);
        std::unique_ptr<HIDDescriptor> found;
        EXPECT_EQ(searchOutput(0x0002, found), c.printed + (c.selected ? "" : noDevice));
        EXPECT_EQ(static_cast<bool>(found), c.selected);
    }
}

TEST_F(Discovery, ACallerThatTakesTheDiagnosticsGetsThemAndNothingIsPrinted) {
    SimBusFaults enumeration;
    enumeration.enumFailIndex = 1;
    bus.addSupply();
    bus.addSupply();
    bus.setFaults(enumeration);
    std::string diagnostics;
    HIDDevices devices(diagnostics);
    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> found(devices.find("TAVRIK INC", "ZEPHRA PSU", 0x0002));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(found);
    EXPECT_EQ(diagnostics, "SetupDiEnumDeviceInterfaces failed with error: 31\n");

    SimBusFaults openSet;
    openSet.openSetError = 5;
    bus.setFaults(openSet);
    diagnostics.clear();
    testing::internal::CaptureStdout();
    std::string supplies;
    EXPECT_TRUE(findSupplies(supplies).empty());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(supplies, "SetupDiGetClassDevs failed with error: 5\n"
                        "SetupDiGetClassDevs failed with error: 5\n"); // one search per product id
}

TEST_F(Discovery, ListingPrintsEveryReadableInterfaceInChoiceOrder) {
    SimSupplyConfig other;
    other.vendorId = 0x046D;
    other.productId = 0xC077;
    other.versionNumber = 0x7200;
    other.manufacturer.reset();
    other.product = u"USB Optical Mouse";
    other.inputReportLength = 5;
    other.outputReportLength = 0;
    SimSupplyConfig held;
    held.openError = 5;
    bus.addSupply(other);
    bus.addSupply(held); // skipped: the numbers stay those of the choice
    bus.addSupply();

    std::unique_ptr<HIDDescriptor> found;
    std::string out = chooseOutput("1\n", found);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->productId, 0x0002);
    const auto list = bus.wireLog(); // nothing is written while listing
    EXPECT_TRUE(list.empty());

    HIDDevices devices;
    HList all;
    testing::internal::CaptureStdout();
    devices.enumerate(all, HIDDevices::modeListing, nullptr, nullptr, 0xFFFF, 0xFFFF);
    std::string listing = testing::internal::GetCapturedStdout();
    ASSERT_EQ(all.count, 2);
    auto* mouse = static_cast<HIDDescriptor*>(all.first());
    auto* supply = static_cast<HIDDescriptor*>(all.next());
    EXPECT_EQ(listing, "[0]\n"
                       "   Vendor:46d PID=c077 Vers=29184\n"
                       "   path=" +
                           std::string(mouse->path()) +
                           "\n"
                           "   Manufact: - not present -      Product: USB Optical Mouse\n"
                           "    Input Report Length: 5     Output Report Length: 0\n"
                           "[1]\n"
                           "   Vendor:4d8 PID=2 Vers=256\n"
                           "   path=" +
                           std::string(supply->path()) +
                           "\n"
                           "   Manufact: TAVRIK INC      Product: ZEPHRA PSU\n"
                           "    Input Report Length: 24     Output Report Length: 24\n"
                           "No more interfaces\n");
    EXPECT_EQ(out, "Choose one device:\n" + listing + " DEVICE:");
    delete mouse;
    delete supply;
}

TEST_F(Discovery, ChoiceOutsideTheListSelectsNothing) {
    bus.addSupply();
    bus.addSupply();
    std::unique_ptr<HIDDescriptor> found;
    for (const char* choice : {"-1", "2", "7"}) {
        SCOPED_TRACE(choice);
        chooseOutput(choice, found);
        EXPECT_FALSE(found); // the sanitizer build reports any descriptor not deleted
    }
    chooseOutput("no number", found); // unreadable: the choice stays 0
    EXPECT_TRUE(found);
}

TEST_F(Discovery, NoDevicesAtAll) {
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(chooseOutput("0\n", found), "Choose one device:\nNo more interfaces\n DEVICE:");
    EXPECT_FALSE(found);
    EXPECT_EQ(searchOutput(0x0002, found), noDevice);
}

TEST_F(Discovery, DeviceStringsAreNarrowedToTheirLowBytes) {
    SimSupplyConfig config;
    config.manufacturer = u"TAVRIK\u0120INC";   // U+0120 keeps its low byte, a blank
    config.product = u"ZEPHRA PSU\u0100 spare"; // a zero low byte ends the text
    bus.addSupply(config);
    std::unique_ptr<HIDDescriptor> found;
    EXPECT_EQ(searchOutput(0x0002, found), "");
    ASSERT_TRUE(found);

    bus.reset();
    config.product = std::u16string(300, u'\u00C9'); // longer than the text field
    bus.addSupply(config);
    HIDDevices devices;
    HList all;
    testing::internal::CaptureStdout();
    devices.enumerate(all, HIDDevices::modeListing, nullptr, nullptr, 0xFFFF, 0xFFFF);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(all.count, 1);
    std::unique_ptr<HIDDescriptor> listed(static_cast<HIDDescriptor*>(all.first()));
    EXPECT_EQ(std::string(listed->product), std::string(255, '\xC9'));
}

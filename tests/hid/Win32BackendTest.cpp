// Discovery on the real Windows backend. Under Wine no supply is present;
// Wine's own virtual HID mouse and keyboard may be.
#include "HIDDevice.h"
#include "HIDDevices.h"
#include "HidTestSupport.h"

#include <memory>
#include <regex>
#include <sstream>

TEST(Win32Backend, FindSelectsNothingForEitherProductId) {
    HIDDevices devices;
    for (uint16_t productId : {uint16_t{0x0002}, uint16_t{0xD001}}) {
        testing::internal::CaptureStdout();
        std::unique_ptr<HIDDescriptor> found(devices.find("TAVRIK INC", "ZEPHRA PSU", productId));
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(found);
        EXPECT_EQ(out, "No device found - set the -manuf, -product, -vendor, -pid propperly:\n");
    }
}

TEST(Win32Backend, ListingNumbersEveryInterfaceAndEndsWithNoMoreInterfaces) {
    HIDDevices devices;
    HList all;
    testing::internal::CaptureStdout();
    devices.enumerate(all, HIDDevices::modeListing, nullptr, nullptr, 0xFFFF, 0xFFFF);
    std::string out = testing::internal::GetCapturedStdout();

    // Each interface: its number, identity, path, strings and report lengths.
    const std::regex entry("\\[(\\d+)\\]\n"
                           "   Vendor:[0-9a-f]+ PID=[0-9a-f]+ Vers=\\d+\n"
                           "   path=[^\n]+\n"
                           "   Manufact: [^\n]*      Product: [^\n]*\n"
                           "(    Input Report Length: \\d+     Output Report Length: \\d+\n)?");
    std::string rest = out;
    int expected = 0;
    std::smatch m;
    while (std::regex_search(rest, m, entry, std::regex_constants::match_continuous)) {
        EXPECT_EQ(std::stoi(m[1]), expected++);
        rest = m.suffix();
    }
    EXPECT_EQ(rest, "No more interfaces\n");
    EXPECT_EQ(all.count, expected);
    for (void* item = all.first(); item != nullptr; item = all.next()) {
        auto* listed = static_cast<HIDDescriptor*>(item);
        EXPECT_NE(std::string(listed->path()), "");
        EXPECT_NE(out.find(std::string("path=") + listed->path() + "\n"), std::string::npos);
        delete listed;
    }

    // A choice equal to the count selects nothing.
    feedStdin(std::to_string(expected) + "\n");
    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> chosen(devices.find(nullptr, nullptr, 0));
    std::string interactive = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(interactive, "Choose one device:\n" + out + " DEVICE:");
}

// Where the platform offers a HID device (Wine's virtual mouse), closing it
// must release the reader's overlapped read at once.
TEST(Win32Backend, ClosingARealDeviceReleasesItsWaitingReader) {
    HIDDevices devices;
    HList all;
    testing::internal::CaptureStdout();
    devices.enumerate(all, HIDDevices::modeListing, nullptr, nullptr, 0xFFFF, 0xFFFF);
    testing::internal::GetCapturedStdout();
    HIDDescriptor* first = static_cast<HIDDescriptor*>(all.first());
    for (void* item = all.next(); item != nullptr; item = all.next())
        delete static_cast<HIDDescriptor*>(item);
    if (first == nullptr)
        GTEST_SKIP() << "no HID device present";
    if (first->capabilities.InputReportByteLength == 0) {
        delete first;
        GTEST_SKIP() << "the device has no input reports";
    }

    auto device = std::make_unique<HIDDevice>(first);
    RecordingLink link(device.get());
    threadprim::sleepMs(100); // the reader now waits in an overlapped read
    EXPECT_FALSE(device->stopped);
    auto start = std::chrono::steady_clock::now();
    device->close();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_TRUE(device->stopped);
    EXPECT_EQ(link.disconnects, 0);
}

// Discovery on the real Windows backend. Under Wine there are no HID devices,
// so every walk ends at once.
#include "HIDDevices.h"
#include "HidTestSupport.h"

#include <memory>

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

TEST(Win32Backend, ListingReportsNoMoreInterfaces) {
    feedStdin("0\n");
    HIDDevices devices;
    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> chosen(devices.find(nullptr, nullptr, 0));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(chosen);
    EXPECT_EQ(out, "Choose one device:\nNo more interfaces\n DEVICE:");
}

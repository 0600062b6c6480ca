// A device whose path does not open, on whichever backend the test links.
#include "HIDDevice.h"
#include "HidTestSupport.h"

#include <cstring>
#include <memory>

TEST(UnopenableDevice, WritesFailQuietlyTheReaderIdlesAndCloseIsClean) {
    auto* descriptor = new HIDDescriptor;
    const char path[] = "\\\\?\\hid#vid_04d8&pid_0002#none#{4d1e55b2-f16f-11cf-88cb-001111000030}";
    unsigned char record[4 + sizeof path] = {8};
    std::memcpy(record + 4, path, sizeof path);
    descriptor->setDetail(record, sizeof record);
    descriptor->capabilities.InputReportByteLength = 24;
    descriptor->capabilities.OutputReportByteLength = 24;

    auto device = std::make_unique<HIDDevice>(descriptor);
    RecordingLink link(device.get());
    EXPECT_TRUE(device->isOpen);
    EXPECT_FALSE(device->isConnected);
    threadprim::sleepMs(50);
    EXPECT_FALSE(device->stopped); // the reader cycles, reads failing at once
    std::unique_ptr<HArray> request(message({0x81}));
    EXPECT_FALSE(device->write(*request));
    EXPECT_FALSE(device->write(*request));
    EXPECT_EQ(link.disconnects, 0);
    EXPECT_EQ(link.reportCount(), 0u);
    device->close();
    EXPECT_TRUE(device->stopped);
    EXPECT_FALSE(device->isOpen);
}

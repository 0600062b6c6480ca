// Device discovery on the shipped HID backend among Wine's own HID devices,
// with the virtual supply plugged in: the listing and the choice by number.
#include "VSupplyFixture.h"

#include "HIDDescriptor.h"
#include "HIDDevices.h"
#include "HidTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <regex>
#include <string>

TEST(DiscoveryOnHid, ListingNumbersEveryInterfaceAndTheChoiceSelectsTheSupply) {
    SimSupplyConfig config;
    config.productId = 0xD001;
    plugSupply(config);

    // First pass: the listing, to learn the supply's number.
    ASSERT_NO_FATAL_FAILURE(feedStdin("-1\n"));
    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> none(HIDDevices().find(nullptr, nullptr, 0));
    const std::string listing = testing::internal::GetCapturedStdout();
    EXPECT_FALSE(none);
    std::printf("%s\n", listing.c_str());

    ASSERT_EQ(listing.rfind("Choose one device:\n", 0), 0u) << listing;
    const std::string closing = "No more interfaces\n DEVICE:";
    ASSERT_GE(listing.size(), closing.size());
    EXPECT_EQ(listing.substr(listing.size() - closing.size()), closing);

    // Running numbers from 0, one per listed interface, in order.
    const std::regex number(R"(^\[(\d+)\]$)");
    int expected = 0;
    int supplyNumber = -1;
    size_t start = 0;
    while (start < listing.size()) {
        const size_t end = listing.find('\n', start);
        const std::string line = listing.substr(start, end - start);
        std::smatch match;
        if (std::regex_match(line, match, number)) {
            EXPECT_EQ(std::stoi(match[1]), expected);
            // The supply's block: its identity, strings and report lengths.
            const std::string block = listing.substr(end + 1, listing.find("\n[", end) - end);
            if (block.rfind("   Vendor:4d8 PID=d001 Vers=256\n", 0) == 0) {
                EXPECT_EQ(supplyNumber, -1) << "listed twice";
                supplyNumber = expected;
                EXPECT_NE(block.find("\n   path=\\\\?\\"), std::string::npos) << block;
                EXPECT_NE(block.find("\n   Manufact: TAVRIK INC      Product: ZEPHRA PSU\n"
                                     "    Input Report Length: 24     Output Report Length: 24\n"),
                          std::string::npos)
                    << block;
            }
            ++expected;
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    ASSERT_GE(supplyNumber, 0) << listing;

    // Second pass: choosing that number selects the supply.
    ASSERT_NO_FATAL_FAILURE(feedStdin(std::to_string(supplyNumber) + "\n"));
    testing::internal::CaptureStdout();
    std::unique_ptr<HIDDescriptor> chosen(HIDDevices().find(nullptr, nullptr, 0));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(chosen);
    EXPECT_EQ(chosen->vendorId, 0x04D8);
    EXPECT_EQ(chosen->productId, 0xD001);
    EXPECT_STREQ(chosen->manufacturer, "TAVRIK INC");
    EXPECT_STREQ(chosen->product, "ZEPHRA PSU");
    EXPECT_EQ(chosen->capabilities.InputReportByteLength, 24);
    EXPECT_EQ(chosen->capabilities.OutputReportByteLength, 24);
}

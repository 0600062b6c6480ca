// The virtual supply as any Windows program sees it through SetupAPI and
// hid.dll, without our transport in the way: identity, report lengths, one
// exchange of reports, removal.
#include "VSupplyFixture.h"

#include <windows.h>

#include <setupapi.h>

extern "C" {
#include <hidsdi.h>
}

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {
// Paths of the present HID interfaces whose attributes carry this vendor id.
std::vector<std::string> hidPaths(USHORT vendorId) {
    std::vector<std::string> paths;
    GUID hid;
    HidD_GetHidGuid(&hid);
    // DIGCF_PRESENT leaves out devices that are no longer plugged in; the check for an empty list
    // after the removal depends on it.
    HDEVINFO set =
        SetupDiGetClassDevsA(&hid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    for (DWORD i = 0; SetupDiEnumDeviceInterfaces(set, nullptr, &hid, i, &data); ++i) {
        // The detail structure ends in a path declared with a length of one character. The union
        // gives it room for a real path and keeps the alignment the structure needs.
        union {
            SP_DEVICE_INTERFACE_DETAIL_DATA_A detail;
            char space[1024];
        } record{};
        // cbSize is the size of the fixed structure, not of the buffer; the call fails with any
        // other value. The room really available goes in as a separate argument.
        record.detail.cbSize = sizeof record.detail;
        if (!SetupDiGetDeviceInterfaceDetailA(set, &data, &record.detail, sizeof record, nullptr,
                                              nullptr))
            continue;
        HANDLE h =
            CreateFileA(record.detail.DevicePath, GENERIC_READ | GENERIC_WRITE,
                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
        // An interface that cannot be opened for reading and writing is skipped, not reported, so
        // the result holds only paths that could be opened this way.
        if (h == INVALID_HANDLE_VALUE)
            continue;
        HIDD_ATTRIBUTES attributes{};
        attributes.Size = sizeof attributes;
        if (HidD_GetAttributes(h, &attributes) && attributes.VendorID == vendorId)
            paths.push_back(record.detail.DevicePath);
        CloseHandle(h);
    }
    SetupDiDestroyDeviceInfoList(set);
    return paths;
}

std::string narrow(const wchar_t* text) {
    // Converts each wide character to char on its own, which keeps the text intact only for ASCII
    // such as "TAVRIK INC".
    return std::string(text, text + wcslen(text));
}

// Writes one report and waits for the supply's answer on an overlapped handle.
struct Exchange {
    // True only when the write, the wait and the fetching of the result all succeeded; otherwise
    // answer stays empty.
    bool ok = false;
    DWORD written = 0;
    std::vector<unsigned char> answer;
};
Exchange exchange(HANDLE writer, HANDLE reader, std::vector<unsigned char> report) {
    Exchange result;
    OVERLAPPED overlapped{};
    // Manual reset, so the event stays signalled after the wait below and can still be used when
    // the result is fetched.
    overlapped.hEvent = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::vector<unsigned char> buffer(64);
    DWORD count = 0;
    // The read is started before the write, so it is already pending when the supply answers. The
    // reader must be an overlapped handle, or this call would block and the request would never be
    // sent.
    BOOL started = ReadFile(reader, buffer.data(), 24, nullptr, &overlapped);
    // A read that completes at once signals the event too, so both cases can take the same path.
    if (started || GetLastError() == ERROR_IO_PENDING) {
        if (WriteFile(writer, report.data(), static_cast<DWORD>(report.size()), &result.written,
                      nullptr) &&
            WaitForSingleObject(overlapped.hEvent, 2000) == WAIT_OBJECT_0 &&
            GetOverlappedResult(reader, &overlapped, &count, FALSE)) {
            result.ok = true;
            result.answer.assign(buffer.begin(), buffer.begin() + count);
        } else {
            // Until the read has ended, the system may still write to buffer and overlapped, which
            // are local to this function. So the read is cancelled and the last argument TRUE
            // waits for its end before they go out of scope.
            CancelIo(reader);
            GetOverlappedResult(reader, &overlapped, &count, TRUE);
        }
    }
    CloseHandle(overlapped.hEvent);
    return result;
}
} // namespace

TEST(HidStack, PresentsTheSupplyIdentityAndReportLengths) {
    plugSupply();
    const std::vector<std::string> paths = hidPaths(0x04D8);
    ASSERT_EQ(paths.size(), 1u);
    HANDLE h = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    HIDD_ATTRIBUTES attributes{};
    attributes.Size = sizeof attributes;
    ASSERT_TRUE(HidD_GetAttributes(h, &attributes));
    EXPECT_EQ(attributes.ProductID, 0x0002);
    // 0x0100 is 256, the number the device listing prints as "Vers=256".
    EXPECT_EQ(attributes.VersionNumber, 0x0100);
    wchar_t text[256] = {};
    ASSERT_TRUE(HidD_GetManufacturerString(h, text, sizeof text));
    EXPECT_EQ(narrow(text), "TAVRIK INC");
    ASSERT_TRUE(HidD_GetProductString(h, text, sizeof text));
    EXPECT_EQ(narrow(text), "ZEPHRA PSU");
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(h, &preparsed));
    HIDP_CAPS caps{};
    EXPECT_EQ(HidP_GetCaps(preparsed, &caps), HIDP_STATUS_SUCCESS);
    // The preparsed data is allocated by HidD_GetPreparsedData and has to be given back; caps is a
    // copy and stays valid afterwards.
    HidD_FreePreparsedData(preparsed);
    EXPECT_EQ(caps.InputReportByteLength, 24);
    EXPECT_EQ(caps.OutputReportByteLength, 24);
    CloseHandle(h);
}

TEST(HidStack, MissingStringsAndOtherLengthsAreWhatTheDeviceSays) {
    SimSupplyConfig config;
    config.productId = 0xD001;
    // With no manufacturer string, the request for it has to fail, while the product string must
    // still be readable.
    config.manufacturer.reset();
    // The two lengths differ from the usual 24 and from each other, so a fixed length or a mix-up
    // of input and output would show.
    config.inputReportLength = 37;
    config.outputReportLength = 9;
    plugSupply(config);
    const std::vector<std::string> paths = hidPaths(0x04D8);
    ASSERT_EQ(paths.size(), 1u);
    HANDLE h = CreateFileA(paths[0].c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    wchar_t text[256] = {};
    EXPECT_FALSE(HidD_GetManufacturerString(h, text, sizeof text));
    EXPECT_TRUE(HidD_GetProductString(h, text, sizeof text));
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    ASSERT_TRUE(HidD_GetPreparsedData(h, &preparsed));
    HIDP_CAPS caps{};
    HidP_GetCaps(preparsed, &caps);
    HidD_FreePreparsedData(preparsed);
    EXPECT_EQ(caps.InputReportByteLength, 37);
    EXPECT_EQ(caps.OutputReportByteLength, 9);
    CloseHandle(h);
}

// The report-number position holds the protocol's first byte both ways; the
// supply sees exactly what was written and the reader gets the whole answer.
// Also measures the device's round trip with nothing of ours in the way.
TEST(HidStack, ExchangesReportsWithTheFirstByteInTheReportNumberPosition) {
    plugSupply();
    const std::vector<std::string> paths = hidPaths(0x04D8);
    ASSERT_EQ(paths.size(), 1u);
    // Two handles, because exchange() writes without an OVERLAPPED structure, which needs a
    // synchronous handle, while its read has to be overlapped so that it can time out.
    HANDLE writer = CreateFileA(paths[0].c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, 0, nullptr);
    HANDLE reader = CreateFileA(paths[0].c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr);
    ASSERT_NE(writer, INVALID_HANDLE_VALUE);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);

    std::vector<unsigned char> request(24, 0);
    request[0] = 0xA4;
    request[1] = 0xA1;
    request[2] = 0x2C;
    request[3] = 0x02;
    // Emptied just before the exchange, so that the log can be checked for exactly two records,
    // the request and its answer.
    virtualSupply().clearWireLog();
    Exchange reply = exchange(writer, reader, request);
    ASSERT_TRUE(reply.ok) << GetLastError();
    // The driver received all 24 bytes (the wire log below) and said so; Wine
    // 8's hidclass reports one byte less for a numbered report, where Windows
    // reports the whole report. The programs do not use the count.
    EXPECT_EQ(reply.written, 23u);
    ASSERT_EQ(reply.answer.size(), 24u);
    EXPECT_EQ(reply.answer[0], 0x31);
    EXPECT_EQ(reply.answer[2], 0x2C);
    EXPECT_EQ(reply.answer[3], 0x02);
    const uint16_t stored = virtualSupply().parameter(0x2C, 2);
    // The value travels high byte first: a stored 0x0708 would arrive as 07 in byte 4 and 08 in
    // byte 5.
    EXPECT_EQ(reply.answer[4], stored >> 8);
    EXPECT_EQ(reply.answer[5], stored & 0xFF);
    std::vector<SimWireRecord> wire = virtualSupply().wireLog();
    ASSERT_EQ(wire.size(), 2u);
    EXPECT_TRUE(wire[0].toDevice);
    EXPECT_EQ(wire[0].bytes, request);
    EXPECT_EQ(wire[1].bytes, reply.answer);

    std::vector<unsigned char> status(24, 0);
    status[0] = 0x81;
    std::vector<double> ms;
    for (int i = 0; i < 50; ++i) {
        const auto start = std::chrono::steady_clock::now();
        Exchange answer = exchange(writer, reader, status);
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
        ASSERT_TRUE(answer.ok);
        ASSERT_EQ(answer.answer[0], 0x21);
        EXPECT_EQ(answer.answer, virtualSupply().lastStatus());
    }
    // Sorted for the median, which for 50 runs is element 25, the upper of the two middle ones.
    // Only the median is bounded, so a single slow run shows in the printed maximum without
    // failing the test.
    std::sort(ms.begin(), ms.end());
    std::printf("device round trip (status request to report, 50 runs): median %.2f ms, "
                "max %.2f ms\n",
                ms[ms.size() / 2], ms.back());
    EXPECT_LT(ms[ms.size() / 2], 50.0);

    // Pulled: the write fails as on Windows, with "device not connected".
    virtualSupply().pull();
    DWORD written = 0;
    EXPECT_FALSE(WriteFile(writer, status.data(), 24, &written, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_DEVICE_NOT_CONNECTED));
    virtualSupply().unplug();
    CloseHandle(writer);
    CloseHandle(reader);
    EXPECT_TRUE(hidPaths(0x04D8).empty());
}

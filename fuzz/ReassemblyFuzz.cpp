// The device reader's reassembly on reads of random sizes: the input is a
// report length followed by reads, each a size byte and up to that many bytes.
// Every delivered report must be the next reportLength accepted bytes in order.
#include "ReportAssembler.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    const int32_t reportLength = data[0];
    ReportAssembler assembler(reportLength);
    std::vector<uint8_t> accepted;
    size_t checked = 0;
    auto deliver = [&](HArray& report) {
        if (report.length != reportLength || checked + reportLength > accepted.size() ||
            std::memcmp(report.data, accepted.data() + checked, reportLength) != 0)
            std::abort();
        checked += reportLength;
    };

    std::vector<uint8_t> buffer(256);
    size_t at = 1;
    while (at < size) {
        uint32_t count = data[at++];
        size_t available = size - at < count ? size - at : count;
        std::memcpy(buffer.data(), data + at, available);
        at += available;
        uint32_t taken = acceptedReadLength(count, reportLength, true);
        accepted.insert(accepted.end(), buffer.data(), buffer.data() + taken);
        assembler.add(buffer.data(), taken, deliver);
        if (reportLength > 0 && static_cast<size_t>(assembler.fill()) != accepted.size() - checked)
            std::abort(); // a partial report waits whole for the next read
    }
    return 0;
}

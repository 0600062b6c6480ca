// parseParamValue on any text for every row: the first byte picks the row.
#include "ParamTable.h"
#include "ParamValue.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    if (data[0] & 0x80)
        useFirmware2Scales();
    const ParamInfo& row = paramTable[(data[0] & 0x7F) % paramRowCount];
    std::string text(reinterpret_cast<const char*>(data + 1), size - 1);

    unsigned char high = 0xA5, low = 0x5A;
    if (parseParamValue(row, text, high, low)) {
        // An accepted value fits the row's size and shows as some text.
        if (row.size == 1 && high != 0)
            std::abort();
        if (formatParamValue(row, high, low).empty() && row.size > 0)
            std::abort();
    } else if (high != 0xA5 || low != 0x5A) {
        std::abort(); // a refusal writes nothing
    }
    restoreFirstScales();
    return 0;
}

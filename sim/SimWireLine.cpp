/*
 * Builds the text form of one wire record, byte by byte.
 */
#include "SimConfig.h"

#include <cstdio>

std::string simWireLine(const SimWireRecord& record) {
    std::string line = record.toDevice ? ">" : "<";
    // Room for a space, two hex digits and the terminating null.
    char hex[4];
    for (uint8_t b : record.bytes) {
        std::snprintf(hex, sizeof hex, " %02X", b);
        line += hex;
    }
    return line;
}

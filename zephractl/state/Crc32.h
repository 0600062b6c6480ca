#pragma once

#include <cstdint>
#include <string_view>

// CRC-32 of IEEE 802.3 (zlib's, PNG's): reflected polynomial 0xEDB88320,
// starting from and finished with all ones.
uint32_t crc32(std::string_view bytes);

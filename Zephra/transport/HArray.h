#pragma once

#include <cstdint>

// An owned byte buffer with a length; also the message type between the
// device reader, the link and the decoder.
class HArray {
public:
    HArray() = default;
    explicit HArray(int32_t n);
    virtual ~HArray();

    HArray(const HArray&) = delete;
    HArray& operator=(const HArray&) = delete;

    // Replaces the contents with a copy of n bytes of source; n <= 0 empties it.
    void assign(int32_t n, const unsigned char* source);

    unsigned char* data = nullptr;
    int32_t length = 0;
};

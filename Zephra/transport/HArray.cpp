/*
 * Allocates, replaces and frees an owned byte buffer; an empty one has null data and length 0.
 */
#include "HArray.h"

#include <cstring>

HArray::HArray(int32_t n) {
    if (n > 0) {
        data = new unsigned char[n]();
        length = n;
    }
}

HArray::~HArray() {
    delete[] data;
}

void HArray::assign(int32_t n, const unsigned char* source) {
    // The old buffer goes first, so source must not point into it.
    delete[] data;
    data = nullptr;
    length = n;
    if (n > 0) {
        data = new unsigned char[n];
        std::memcpy(data, source, static_cast<size_t>(n));
    } else {
        length = 0;
    }
}

/*
 * Keeps a private copy of one interface detail record and hands out the path text found at a fixed
 * offset inside it.
 */
#include "HIDDescriptor.h"

#include <cstring>

HIDDescriptor::~HIDDescriptor() {
    delete[] devicePath;
}

void HIDDescriptor::setDetail(const unsigned char* detail, int32_t size) {
    delete[] devicePath;
    devicePath = nullptr;
    detailSize = 0;
    if (detail == nullptr || size <= 0)
        return;
    // One extra zero byte keeps the path terminated whatever the record held.
    devicePath = new unsigned char[static_cast<size_t>(size) + 1]();
    std::memcpy(devicePath, detail, static_cast<size_t>(size));
    detailSize = size;
}

const char* HIDDescriptor::path() const {
    if (devicePath == nullptr || detailSize <= static_cast<int32_t>(hidplatform::detailPathOffset))
        return "";
    // Points into the record itself, so it is valid only until the next setDetail or the
    // descriptor's destruction.
    return reinterpret_cast<const char*>(devicePath + hidplatform::detailPathOffset);
}

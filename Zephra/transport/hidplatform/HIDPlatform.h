#pragma once

// The platform calls that HID discovery and device I/O make, and nothing
// more. One implementation per platform, chosen at link time:
// zephra_hidplatform_win32 (SetupAPI, HID and kernel32) or
// zephra_hidplatform_sim (the simulated bus in sim/).
//
// Calls that fail leave an error code for lastError(), in Windows numbering,
// on the calling thread, as the Windows calls do.

#include <cstddef>
#include <cstdint>

namespace hidplatform {

// The error codes the callers tell apart.
enum : uint32_t {
    errorSuccess = 0,
    errorFileNotFound = 2,
    errorAccessDenied = 5,
    errorInvalidHandle = 6,
    errorNotEnoughMemory = 8,
    errorGenFailure = 31,
    errorInvalidParameter = 87,
    errorInsufficientBuffer = 122,
    errorWaitTimeout = 258,
    errorNoMoreItems = 259,
    errorOperationAborted = 995,
    errorIoIncomplete = 996,
    errorIoPending = 997,
    errorDeviceNotConnected = 1167,
    errorInvalidUserBuffer = 1784,
};

// A file or event handle; invalidHandle means none.
using Handle = uintptr_t;
constexpr Handle invalidHandle = ~Handle{0};

struct Attributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    uint16_t versionNumber = 0;
};

// The HID capability record, field for field as the platform reports it.
// Both report lengths count the report-number byte.
struct Capabilities {
    uint16_t Usage;
    uint16_t UsagePage;
    uint16_t InputReportByteLength;
    uint16_t OutputReportByteLength;
    uint16_t FeatureReportByteLength;
    uint16_t Reserved[17];
    uint16_t NumberLinkCollectionNodes;
    uint16_t NumberInputButtonCaps;
    uint16_t NumberInputValueCaps;
    uint16_t NumberInputDataIndices;
    uint16_t NumberOutputButtonCaps;
    uint16_t NumberOutputValueCaps;
    uint16_t NumberOutputDataIndices;
    uint16_t NumberFeatureButtonCaps;
    uint16_t NumberFeatureValueCaps;
    uint16_t NumberFeatureDataIndices;
};

// The interface detail record: a 32-bit size field, then the zero-terminated
// device path from this offset on.
constexpr size_t detailPathOffset = 4;

// --- Discovery -------------------------------------------------------------

// The set of present HID device interfaces; null on failure.
struct InterfaceSet;
InterfaceSet* openInterfaceSet();
// Makes interface `index` the set's current one. Past the last one it fails
// with errorNoMoreItems.
bool enumInterface(InterfaceSet* set, uint32_t index);
// Fills the current interface's detail record. With too small a record (or
// none) it fails with errorInsufficientBuffer and stores the size it needs.
bool interfaceDetail(InterfaceSet* set, void* detail, uint32_t detailSize, uint32_t* requiredSize);
void closeInterfaceSet(InterfaceSet* set);

// --- Device queries ---------------------------------------------------------

enum : uint32_t { accessRead = 1, accessWrite = 2 };

// Opens an existing device path, shared for reading and writing.
Handle openPath(const char* path, uint32_t access, bool overlapped);
bool getAttributes(Handle device, Attributes& attributes);
// UTF-16 strings into a buffer of bufferBytes bytes.
bool getManufacturerString(Handle device, uint16_t* buffer, uint32_t bufferBytes);
bool getProductString(Handle device, uint16_t* buffer, uint32_t bufferBytes);
// Fetches the preparsed data, reads the capabilities from it and releases it.
// False when the preparsed data cannot be had; capabilities are then untouched.
bool getCapabilities(Handle device, Capabilities& capabilities);

// --- I/O ----------------------------------------------------------------------

Handle createEvent(bool manualReset, bool initiallySignalled);
bool setEvent(Handle event);
bool resetEvent(Handle event);

// An overlapped-I/O record with file offset 0 that signals `event`.
struct Overlapped;
Overlapped* createOverlapped(Handle event);
void destroyOverlapped(Overlapped* record);

// Starts a read. True when it completed at once (bytesRead holds the count);
// false with errorIoPending while it is under way; false otherwise.
bool readFile(Handle file, void* buffer, uint32_t length, uint32_t* bytesRead, Overlapped* record);
// Outcome of an overlapped read; with `wait`, blocks until it is no longer
// pending or until the record's event is signalled.
bool getOverlappedResult(Handle file, Overlapped* record, uint32_t* bytes, bool wait);
// Cancels the reads that the calling thread started on the file.
bool cancelIo(Handle file);
// Synchronous write of the whole buffer.
bool writeFile(Handle file, const void* buffer, uint32_t length, uint32_t* written);
// Closes a file (ending its reads under way) or an event.
bool closeHandle(Handle handle);

uint32_t lastError();

// --- Bounded writes and stop waits --------------------------------------------
// Used by a device that must never block without limit (the monitoring
// library's). The calls above stay as they are; these only add to them.

constexpr uint32_t waitForever = 0xFFFFFFFFu;

// Starts an overlapped write of the whole buffer on a file opened for
// overlapped I/O; the record's event is reset when the write starts. True when
// it completed at once (written holds the count); false with errorIoPending
// while it is under way (getOverlappedResult gives its outcome, cancelIo ends
// it); false otherwise.
bool writeFileOverlapped(Handle file, const void* buffer, uint32_t length, uint32_t* written,
                         Overlapped* record);
// Waits until the event is signalled or timeoutMs have passed (waitForever: no
// limit); true when it is signalled. An auto-reset event is reset by the wait.
bool waitForEvent(Handle event, uint32_t timeoutMs);

} // namespace hidplatform

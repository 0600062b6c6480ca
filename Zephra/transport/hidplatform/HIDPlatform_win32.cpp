// The HID platform calls on Windows: SetupAPI, HID and kernel32.
#include "HIDPlatform.h"

#include <windows.h>

#include <setupapi.h>

// The HID headers declare C functions without saying so.
extern "C" {
#include <hidsdi.h>
}

#include <cstddef>

namespace hidplatform {

// The path is read at a fixed offset in the raw record, so the build stops if the Windows layout
// puts it elsewhere.
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == detailPathOffset);
static_assert(sizeof(Capabilities) == sizeof(HIDP_CAPS));
static_assert(offsetof(Capabilities, NumberFeatureDataIndices) ==
              offsetof(HIDP_CAPS, NumberFeatureDataIndices));

// One discovery pass: the device list, the class it was filtered by and the interface picked by
// the last enumInterface, which interfaceDetail then describes.
struct InterfaceSet {
    HDEVINFO info;
    GUID hidClass;
    SP_DEVICE_INTERFACE_DATA current;
};

// Windows writes to this record while an operation is under way, so it must outlive that
// operation.
struct Overlapped {
    OVERLAPPED record;
};

namespace {
HANDLE toHandle(Handle h) {
    return reinterpret_cast<HANDLE>(h);
}
Handle fromHandle(HANDLE h) {
    return reinterpret_cast<Handle>(h);
}

// INVALID_HANDLE_VALUE doubles as the current-process pseudo handle, so calls
// on "no handle" are refused here rather than passed on.
bool refuseNoHandle(Handle h) {
    if (h != invalidHandle)
        return false;
    SetLastError(ERROR_INVALID_HANDLE);
    return true;
}
} // namespace

InterfaceSet* openInterfaceSet() {
    auto* set = new InterfaceSet{};
    HidD_GetHidGuid(&set->hidClass);
    set->info = SetupDiGetClassDevsA(&set->hidClass, nullptr, nullptr,
                                     DIGCF_PRESENT | DIGCF_DEVICEINTERFACE);
    if (set->info == INVALID_HANDLE_VALUE) {
        // The cleanup may overwrite the thread's last error, so the reason for the failure is
        // saved and put back for lastError().
        DWORD error = GetLastError();
        delete set;
        SetLastError(error);
        return nullptr;
    }
    return set;
}

bool enumInterface(InterfaceSet* set, uint32_t index) {
    // SetupAPI rejects a record whose cbSize is not set. A failed call leaves no usable interface
    // here, so interfaceDetail should follow only a successful one.
    set->current = {};
    set->current.cbSize = sizeof set->current;
    return SetupDiEnumDeviceInterfaces(set->info, nullptr, &set->hidClass, index, &set->current);
}

bool interfaceDetail(InterfaceSet* set, void* detail, uint32_t detailSize, uint32_t* requiredSize) {
    auto* record = static_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(detail);
    // cbSize is the size of the fixed structure, not of the caller's buffer, and is written only
    // if the buffer has room for it. A first call with no record skips this, fails, and still
    // learns the size to allocate from required.
    if (record != nullptr && detailSize >= sizeof *record)
        record->cbSize = sizeof *record;
    DWORD required = 0;
    BOOL ok = SetupDiGetDeviceInterfaceDetailA(set->info, &set->current, record, detailSize,
                                               &required, nullptr);
    if (requiredSize != nullptr)
        *requiredSize = required;
    return ok;
}

void closeInterfaceSet(InterfaceSet* set) {
    if (set == nullptr)
        return;
    // Keeps the error of an earlier call readable after the set is closed.
    DWORD error = GetLastError();
    SetupDiDestroyDeviceInfoList(set->info);
    delete set;
    SetLastError(error);
}

Handle openPath(const char* path, uint32_t access, bool overlapped) {
    // Access 3 (read and write) gives both generic rights; access 0 gives neither, which still
    // lets Windows open the path for queries.
    DWORD desired =
        ((access & accessRead) ? GENERIC_READ : 0) | ((access & accessWrite) ? GENERIC_WRITE : 0);
    HANDLE h = CreateFileA(path, desired, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                           OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
    // A failed open yields INVALID_HANDLE_VALUE, whose bits are all ones like invalidHandle, so it
    // needs no translation.
    return fromHandle(h);
}

bool getAttributes(Handle device, Attributes& attributes) {
    HIDD_ATTRIBUTES raw{};
    raw.Size = sizeof raw;
    // The handle check runs first, so the HID call is skipped for a missing handle and the error
    // stays ERROR_INVALID_HANDLE. The caller's attributes are written only on success.
    if (refuseNoHandle(device) || !HidD_GetAttributes(toHandle(device), &raw))
        return false;
    attributes.vendorId = raw.VendorID;
    attributes.productId = raw.ProductID;
    attributes.versionNumber = raw.VersionNumber;
    return true;
}

bool getManufacturerString(Handle device, uint16_t* buffer, uint32_t bufferBytes) {
    return !refuseNoHandle(device) &&
           HidD_GetManufacturerString(toHandle(device), buffer, bufferBytes);
}

bool getProductString(Handle device, uint16_t* buffer, uint32_t bufferBytes) {
    return !refuseNoHandle(device) && HidD_GetProductString(toHandle(device), buffer, bufferBytes);
}

bool getCapabilities(Handle device, Capabilities& capabilities) {
    PHIDP_PREPARSED_DATA preparsed = nullptr;
    if (refuseNoHandle(device) || !HidD_GetPreparsedData(toHandle(device), &preparsed))
        return false;
    HIDP_CAPS caps{};
    // A failed parse still returns true, with every capability zero; false is kept for a missing
    // handle or preparsed data.
    if (HidP_GetCaps(preparsed, &caps) != HIDP_STATUS_SUCCESS)
        caps = {};
    // The HID library allocated this block, so it is released whether or not the parse succeeded.
    HidD_FreePreparsedData(preparsed);
    static_assert(sizeof capabilities == sizeof caps);
    capabilities = {};
    capabilities.Usage = caps.Usage;
    capabilities.UsagePage = caps.UsagePage;
    capabilities.InputReportByteLength = caps.InputReportByteLength;
    capabilities.OutputReportByteLength = caps.OutputReportByteLength;
    capabilities.FeatureReportByteLength = caps.FeatureReportByteLength;
    for (int i = 0; i < 17; ++i)
        capabilities.Reserved[i] = caps.Reserved[i];
    capabilities.NumberLinkCollectionNodes = caps.NumberLinkCollectionNodes;
    capabilities.NumberInputButtonCaps = caps.NumberInputButtonCaps;
    capabilities.NumberInputValueCaps = caps.NumberInputValueCaps;
    capabilities.NumberInputDataIndices = caps.NumberInputDataIndices;
    capabilities.NumberOutputButtonCaps = caps.NumberOutputButtonCaps;
    capabilities.NumberOutputValueCaps = caps.NumberOutputValueCaps;
    capabilities.NumberOutputDataIndices = caps.NumberOutputDataIndices;
    capabilities.NumberFeatureButtonCaps = caps.NumberFeatureButtonCaps;
    capabilities.NumberFeatureValueCaps = caps.NumberFeatureValueCaps;
    capabilities.NumberFeatureDataIndices = caps.NumberFeatureDataIndices;
    return true;
}

Handle createEvent(bool manualReset, bool initiallySignalled) {
    HANDLE h = CreateEventA(nullptr, manualReset, initiallySignalled, nullptr);
    // CreateEventA reports failure as null, unlike CreateFileA. Without the mapping, a null handle
    // would pass refuseNoHandle.
    return h == nullptr ? invalidHandle : fromHandle(h);
}

bool setEvent(Handle event) {
    return !refuseNoHandle(event) && SetEvent(toHandle(event));
}

bool resetEvent(Handle event) {
    return !refuseNoHandle(event) && ResetEvent(toHandle(event));
}

Overlapped* createOverlapped(Handle event) {
    // Value initialisation zeroes the file offset. The record only borrows the event:
    // destroyOverlapped does not close it.
    auto* overlapped = new Overlapped{};
    overlapped->record.hEvent = toHandle(event);
    return overlapped;
}

void destroyOverlapped(Overlapped* record) {
    delete record;
}

bool readFile(Handle file, void* buffer, uint32_t length, uint32_t* bytesRead, Overlapped* record) {
    if (refuseNoHandle(file))
        return false;
    DWORD count = 0;
    if (record == nullptr) {
        BOOL ok = ReadFile(toHandle(file), buffer, length, &count, nullptr);
        *bytesRead = count;
        return ok;
    }
    // The count of an overlapped read comes from its record, not from ReadFile.
    if (!ReadFile(toHandle(file), buffer, length, nullptr, &record->record))
        return false;
    // Reached only when the read finished at once, so FALSE (do not wait) is enough. A read still
    // under way has already returned false above, with ERROR_IO_PENDING as the last error and
    // bytesRead untouched.
    BOOL ok = GetOverlappedResult(toHandle(file), &record->record, &count, FALSE);
    *bytesRead = count;
    return ok;
}

bool getOverlappedResult(Handle file, Overlapped* record, uint32_t* bytes, bool wait) {
    if (refuseNoHandle(file))
        return false;
    DWORD count = 0;
    // Without wait, an unfinished operation fails with ERROR_IO_INCOMPLETE. The count is stored on
    // failure too.
    BOOL ok = GetOverlappedResult(toHandle(file), &record->record, &count, wait);
    *bytes = count;
    return ok;
}

bool cancelIo(Handle file) {
    // CancelIo reaches only operations issued by the calling thread, so the thread that started a
    // read has to cancel it. The record and buffer stay in use until the cancelled operation has
    // completed.
    return !refuseNoHandle(file) && CancelIo(toHandle(file));
}

bool writeFile(Handle file, const void* buffer, uint32_t length, uint32_t* written) {
    if (refuseNoHandle(file))
        return false;
    DWORD count = 0;
    // Passing no record makes this suitable only for a file opened without overlapped I/O.
    BOOL ok = WriteFile(toHandle(file), buffer, length, &count, nullptr);
    *written = count;
    return ok;
}

bool closeHandle(Handle handle) {
    return !refuseNoHandle(handle) && CloseHandle(toHandle(handle));
}

uint32_t lastError() {
    return GetLastError();
}

bool writeFileOverlapped(Handle file, const void* buffer, uint32_t length, uint32_t* written,
                         Overlapped* record) {
    if (refuseNoHandle(file))
        return false;
    // As with reads, the count comes from the record.
    if (!WriteFile(toHandle(file), buffer, length, nullptr, &record->record))
        return false;
    DWORD count = 0;
    // A pending write has returned false above, so this only collects the count of a finished one.
    BOOL ok = GetOverlappedResult(toHandle(file), &record->record, &count, FALSE);
    *written = count;
    return ok;
}

bool waitForEvent(Handle event, uint32_t timeoutMs) {
    // The timeout is passed on unchanged, so both constants for no limit must be equal.
    static_assert(waitForever == INFINITE);
    if (refuseNoHandle(event))
        return false;
    const DWORD result = WaitForSingleObject(toHandle(event), timeoutMs);
    // A timeout is an ordinary result that sets no last error, so it is stored here; WAIT_TIMEOUT
    // is 258, the value of errorWaitTimeout.
    if (result == WAIT_TIMEOUT)
        SetLastError(WAIT_TIMEOUT);
    return result == WAIT_OBJECT_0;
}

} // namespace hidplatform

// The HID platform calls on the simulated bus.
#include "HIDPlatform.h"
#include "SimBus.h"

namespace hidplatform {

// The list is filled once by openInterfaceSet; enumInterface and interfaceDetail then read it, and
// closeInterfaceSet frees it with the set.
struct InterfaceSet {
    SimBus::InterfaceList list;
};

namespace {
// One code per thread, so a call that fails on a reader thread does not overwrite the code another
// thread is about to fetch.
thread_local uint32_t lastErrorCode = 0;

// Records a call's error code; true when there was none.
bool succeeded(uint32_t error) {
    // A success leaves the earlier code standing, so lastError tells something only right after a
    // call that has reported failure.
    if (error != 0)
        lastErrorCode = error;
    return error == 0;
}

SimBus& bus() {
    return SimBus::instance();
}
} // namespace

InterfaceSet* openInterfaceSet() {
    auto* set = new InterfaceSet;
    // On failure the set is freed here and the caller gets null, with nothing left to close.
    if (!succeeded(bus().openInterfaceSet(set->list))) {
        delete set;
        return nullptr;
    }
    return set;
}

bool enumInterface(InterfaceSet* set, uint32_t index) {
    return succeeded(bus().enumInterface(set->list, index));
}

bool interfaceDetail(InterfaceSet* set, void* detail, uint32_t detailSize, uint32_t* requiredSize) {
    return succeeded(bus().interfaceDetail(set->list, detail, detailSize, requiredSize));
}

void closeInterfaceSet(InterfaceSet* set) {
    delete set;
}

Handle openPath(const char* path, uint32_t access, bool overlapped) {
    Handle handle = invalidHandle;
    // The result is not needed here: succeeded is called to store the error code, and the handle
    // starts as invalidHandle so that a failed open can be told from a good one.
    succeeded(bus().openPath(path, access, overlapped, handle));
    return handle;
}

bool getAttributes(Handle device, Attributes& attributes) {
    return succeeded(bus().attributes(device, attributes));
}

bool getManufacturerString(Handle device, uint16_t* buffer, uint32_t bufferBytes) {
    // The flag picks the string: true for the manufacturer, false for the product.
    return succeeded(bus().deviceString(device, true, buffer, bufferBytes));
}

bool getProductString(Handle device, uint16_t* buffer, uint32_t bufferBytes) {
    return succeeded(bus().deviceString(device, false, buffer, bufferBytes));
}

bool getCapabilities(Handle device, Capabilities& capabilities) {
    return succeeded(bus().capabilities(device, capabilities));
}

Handle createEvent(bool manualReset, bool initiallySignalled) {
    Handle handle = invalidHandle;
    succeeded(bus().createEvent(manualReset, initiallySignalled, handle));
    return handle;
}

bool setEvent(Handle event) {
    // Setting and resetting are one bus call; the flag is the state the event is to have.
    return succeeded(bus().setEvent(event, true));
}

bool resetEvent(Handle event) {
    return succeeded(bus().setEvent(event, false));
}

Overlapped* createOverlapped(Handle event) {
    Overlapped* record = nullptr;
    succeeded(bus().createOverlapped(event, record));
    return record;
}

void destroyOverlapped(Overlapped* record) {
    // A null record is accepted and ignored, since createOverlapped starts from null when it makes
    // one.
    if (record != nullptr)
        bus().destroyOverlapped(record);
}

bool readFile(Handle file, void* buffer, uint32_t length, uint32_t* bytesRead, Overlapped* record) {
    // Any nonzero code from the bus comes back as false, so a caller has to ask lastError to learn
    // which case it met.
    return succeeded(bus().readFile(file, buffer, length, bytesRead, record));
}

bool getOverlappedResult(Handle file, Overlapped* record, uint32_t* bytes, bool wait) {
    return succeeded(bus().overlappedResult(file, record, bytes, wait));
}

bool cancelIo(Handle file) {
    return succeeded(bus().cancelIo(file));
}

bool writeFile(Handle file, const void* buffer, uint32_t length, uint32_t* written) {
    return succeeded(bus().writeFile(file, buffer, length, written));
}

bool closeHandle(Handle handle) {
    return succeeded(bus().closeHandle(handle));
}

bool writeFileOverlapped(Handle file, const void* buffer, uint32_t length, uint32_t* written,
                         Overlapped* record) {
    return succeeded(bus().writeFileOverlapped(file, buffer, length, written, record));
}

bool waitForEvent(Handle event, uint32_t timeoutMs) {
    return succeeded(bus().waitForEvent(event, timeoutMs));
}

uint32_t lastError() {
    return lastErrorCode;
}

} // namespace hidplatform

#include "HIDDevice.h"

#include "ReportAssembler.h"

#include <cstring>
#include <memory>

namespace hp = hidplatform;

namespace {
constexpr uint32_t cycleSleepMs = 10;
constexpr uint32_t stopTimeoutMs = 5000;
constexpr int settleAttempts = 1000;
} // namespace

HIDDevice::HIDDevice(HIDDescriptor* descriptor, Pacing pacing)
    : descriptor_(descriptor), pacing_(pacing) {
    open();
}

HIDDevice::~HIDDevice() {
    close();
    finishThread(); // close() waited 5 s at most; the descriptor outlives the body
    delete descriptor_;
}

int32_t HIDDevice::inputLength() const {
    return descriptor_ != nullptr ? descriptor_->capabilities.InputReportByteLength : 0;
}

int32_t HIDDevice::outputLength() const {
    return descriptor_ != nullptr ? descriptor_->capabilities.OutputReportByteLength : 0;
}

void HIDDevice::open() {
    hidInterface = nullptr;
    delete[] inputBuffer_;
    inputBuffer_ = new unsigned char[static_cast<size_t>(inputLength()) + 1]();
    const char* path = descriptor_ != nullptr ? descriptor_->path() : "";
    writeHandle_ = hp::openPath(path, hp::accessWrite, false);
    readHandle_ = hp::openPath(path, hp::accessRead, true);
    if (readHandle_ != hp::invalidHandle) {
        readEvent_ = hp::createEvent(true, true);
        if (readEvent_ != hp::invalidHandle)
            overlapped_ = hp::createOverlapped(readEvent_);
    }
    isConnected = writeHandle_ != hp::invalidHandle && readHandle_ != hp::invalidHandle;
    isOpen = true;
    start();
}

void HIDDevice::run() {
    ReportAssembler assembler(inputLength());
    while (running && isOpen) {
        read();
        // A report completed while no link is bound is dropped by deliver().
        assembler.add(inputBuffer_, bytesRead_, [this](HArray& report) { deliver(report); });
        if (pacing_ == Pacing::programmer || bytesRead_ == 0)
            threadprim::sleepMs(cycleSleepMs);
    }
}

bool HIDDevice::read() {
    bytesRead_ = 0;
    const hp::Handle handle = readHandle_;
    const uint32_t length = static_cast<uint32_t>(inputLength());
    if (handle != hp::invalidHandle && overlapped_ != nullptr && length > 0) {
        uint32_t count = 0;
        if (hp::readFile(handle, inputBuffer_, length, &count, overlapped_)) {
            bytesRead_ = count;
        } else if (hp::lastError() == hp::errorIoPending) {
            if (hp::getOverlappedResult(handle, overlapped_, &count, true))
                bytesRead_ = count;
            else if (hp::lastError() == hp::errorIoIncomplete)
                settleAbandonedRead(handle);
            else
                noticeReadFailure();
            if (pacing_ == Pacing::programmer)
                threadprim::sleepMs(cycleSleepMs);
        } else {
            noticeReadFailure();
        }
    }
    bytesRead_ = acceptedReadLength(bytesRead_, inputLength(), isOpen);
    if (readEvent_ != hp::invalidHandle)
        hp::resetEvent(readEvent_);
    return true;
}

// close() released the wait while the read was still under way. Only this
// thread can cancel it, and the record must not be freed before it has ended.
void HIDDevice::settleAbandonedRead(hidplatform::Handle handle) {
    hp::cancelIo(handle);
    uint32_t count = 0;
    for (int attempt = 0; attempt < settleAttempts; ++attempt) {
        if (hp::getOverlappedResult(handle, overlapped_, &count, false) ||
            hp::lastError() != hp::errorIoIncomplete)
            return;
        threadprim::sleepMs(1);
    }
}

void HIDDevice::noticeReadFailure() {
    if (pacing_ == Pacing::blocking && isOpen && hp::lastError() == hp::errorDeviceNotConnected &&
        isConnected.exchange(false))
        deliverDisconnect();
}

bool HIDDevice::write(const HArray& message) {
    const int32_t length = outputLength();
    if (message.length > length || message.length < 0)
        return false; // never past the end of the report
    std::unique_ptr<unsigned char[]> report(new unsigned char[static_cast<size_t>(length)]());
    if (message.length > 0)
        std::memcpy(report.get(), message.data, static_cast<size_t>(message.length));
    uint32_t written = 0;
    if (hp::writeFile(writeHandle_, report.get(), static_cast<uint32_t>(length), &written))
        return true;
    if (hp::lastError() == hp::errorDeviceNotConnected && isConnected.exchange(false))
        notifyDisconnect();
    return false;
}

void HIDDevice::close() {
    if (writeHandle_ != hp::invalidHandle) {
        hp::closeHandle(writeHandle_);
        writeHandle_ = hp::invalidHandle;
    }
    isOpen = false;
    const hp::Handle readHandle = readHandle_;
    if (readHandle != hp::invalidHandle)
        hp::cancelIo(readHandle);
    if (readEvent_ != hp::invalidHandle)
        hp::setEvent(readEvent_);
    if (readHandle != hp::invalidHandle) {
        // Closing ends a read the reader started, which a cancel from here does not reach.
        hp::closeHandle(readHandle);
        readHandle_ = hp::invalidHandle;
    }
    // The reader uses the event, the record and the buffer until it has returned.
    if (!stop(stopTimeoutMs))
        finishThread();
    if (overlapped_ != nullptr) {
        hp::destroyOverlapped(overlapped_);
        overlapped_ = nullptr;
    }
    if (readEvent_ != hp::invalidHandle) {
        hp::resetEvent(readEvent_);
        hp::closeHandle(readEvent_);
        readEvent_ = hp::invalidHandle;
    }
    delete[] inputBuffer_;
    inputBuffer_ = nullptr;
    isConnected = false;
}

#pragma once

#include "HIDDescriptor.h"
#include "HIDPort.h"
#include "HThread.h"

#include <atomic>
#include <cstdint>

// One opened HID device: a reader thread that reassembles whole input reports
// and delivers them to the bound link, and padded output-report writes.
class HIDDevice : public HThread, public HIDPort {
public:
    // How the reader paces itself. The programmer's reader sleeps 10 ms after
    // every read (and 10 ms more after one that waited) and notices removal
    // only on a write. A blocking reader goes straight on to the next read,
    // sleeps only after a read that failed, and also tells the bound link when
    // a read finds the device gone: for callers that wait for each reply.
    enum class Pacing { programmer, blocking };

    // Takes the descriptor over, opens the device and starts the reader.
    explicit HIDDevice(HIDDescriptor* descriptor, Pacing pacing = Pacing::programmer);
    ~HIDDevice() override;

    // Opens both handles and starts the reader, even when a handle failed to
    // open (the reader then idles until close).
    void open();
    // Ends I/O and the reader; a second call does nothing more.
    void close();

    // The reader's body: one read at a time, reassembled into whole reports.
    void run() override;
    // One read; its outcome, the count of bytes to deliver, is left for run(). Always true.
    bool read();
    // Writes the message padded with zeros to the output report length. False
    // when the write failed or the message is longer than a report.
    bool write(const HArray& message) override;

    const HIDDescriptor* descriptor() const { return descriptor_; }

    std::atomic<bool> isOpen{false};
    std::atomic<bool> isConnected{false};

private:
    int32_t inputLength() const;
    int32_t outputLength() const;
    void settleAbandonedRead(hidplatform::Handle handle);
    // A blocking reader's read failed: a device that is gone is reported once.
    void noticeReadFailure();

    HIDDescriptor* descriptor_;
    const Pacing pacing_;
    std::atomic<hidplatform::Handle> writeHandle_{hidplatform::invalidHandle};
    std::atomic<hidplatform::Handle> readHandle_{hidplatform::invalidHandle};
    hidplatform::Handle readEvent_ = hidplatform::invalidHandle;
    hidplatform::Overlapped* overlapped_ = nullptr;
    unsigned char* inputBuffer_ = nullptr;
    uint32_t bytesRead_ = 0;
};

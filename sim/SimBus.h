#pragma once

#include "HIDPlatform.h"
#include "SimConfig.h"
#include "SimSupply.h"
#include "SimSync.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A simulated USB bus with simulated supplies, behind the HID platform calls.
// One per process: the first use sets up the demo configuration (see
// README.md); tests call reset() and add what they need.
class SimBus {
public:
    using Clock = std::chrono::steady_clock;

    static SimBus& instance();

    // --- Configuration, for tests and the demo set-up --------------------------

    // No supplies, no faults, an empty wire log of the default length, no log
    // file, no test hook armed and no stale-handle calls counted. Handles still
    // open act as if their device had gone.
    void reset();
    // Plugs a supply in; returns its id.
    int addSupply(const SimSupplyConfig& config = {});
    // Unplugs a supply now: reads under way end, later reads and writes fail
    // with the not-connected error, and the walk no longer finds it.
    void unplug(int supplyId);
    void unplugAfter(int supplyId, uint32_t ms);
    void setFaults(const SimBusFaults& faults);
    // Also appends each wire record as one line to this file; empty: none.
    void setWireLogFile(const std::string& path);

    // --- Inspection -------------------------------------------------------------

    // Inspection lets due reports go out first, as any bus call does.
    // The log keeps the latest records only, 100000 unless set otherwise.
    std::vector<SimWireRecord> wireLog();
    void clearWireLog();
    void setWireLogLimit(size_t records);
    uint16_t parameter(int supplyId, uint8_t index, uint8_t size) const;
    void setParameter(int supplyId, uint8_t index, uint8_t size, uint16_t value);
    // True while a read on the supply waits for data and no input is queued.
    bool readerWaiting(int supplyId);
    // Files still open on the bus.
    size_t openFiles() const;
    // Calls made with a handle after it was closed (handles are never reused,
    // so such a call only fails here; on Windows it could reach another object).
    size_t staleHandleCalls() const;

    // --- Test hooks -------------------------------------------------------------

    // The supply sends this input report now, whatever it contains.
    void sendFromSupply(int supplyId, const std::vector<uint8_t>& report);
    // From now on every write to the supply fails with this error (0: none),
    // as SimSupplyConfig::writeError does from the start.
    void setWriteError(int supplyId, uint32_t error);
    // The next read started on the bus waits this long before it looks at its
    // handle, as a thread preempted just before the call would.
    void pauseNextRead(uint32_t ms);
    // True while a read is held by pauseNextRead.
    bool readPaused() const;

    // --- The platform side (called by the sim backend of the seam) ------------
    // Each returns 0 or the error code of the failure.

    struct InterfaceList {
        std::vector<std::string> paths;
        int current = -1;
    };
    uint32_t openInterfaceSet(InterfaceList& list);
    uint32_t enumInterface(InterfaceList& list, uint32_t index);
    uint32_t interfaceDetail(const InterfaceList& list, void* detail, uint32_t detailSize,
                             uint32_t* requiredSize);
    uint32_t openPath(const char* path, uint32_t access, bool overlapped,
                      hidplatform::Handle& handle);
    uint32_t attributes(hidplatform::Handle device, hidplatform::Attributes& attributes);
    uint32_t deviceString(hidplatform::Handle device, bool manufacturer, uint16_t* buffer,
                          uint32_t bufferBytes);
    uint32_t capabilities(hidplatform::Handle device, hidplatform::Capabilities& capabilities);
    uint32_t createEvent(bool manualReset, bool signalled, hidplatform::Handle& handle);
    uint32_t setEvent(hidplatform::Handle event, bool signalled);
    uint32_t createOverlapped(hidplatform::Handle event, hidplatform::Overlapped*& record);
    void destroyOverlapped(hidplatform::Overlapped* record);
    uint32_t readFile(hidplatform::Handle file, void* buffer, uint32_t length, uint32_t* bytesRead,
                      hidplatform::Overlapped* record);
    uint32_t overlappedResult(hidplatform::Handle file, hidplatform::Overlapped* record,
                              uint32_t* bytes, bool wait);
    uint32_t cancelIo(hidplatform::Handle file);
    uint32_t writeFile(hidplatform::Handle file, const void* buffer, uint32_t length,
                       uint32_t* written);
    uint32_t writeFileOverlapped(hidplatform::Handle file, const void* buffer, uint32_t length,
                                 uint32_t* written, hidplatform::Overlapped* record);
    uint32_t waitForEvent(hidplatform::Handle event, uint32_t timeoutMs);
    uint32_t closeHandle(hidplatform::Handle handle);

private:
    struct Scheduled {
        Clock::time_point due;
        SimSupply::Report report;
    };
    struct Supply {
        Supply(int id, const SimSupplyConfig& config, std::string path, Clock::time_point now)
            : id(id), config(config), model(config), path(std::move(path)), pluggedIn(now) {}
        int id;
        SimSupplyConfig config;
        SimSupply model;
        std::string path;
        Clock::time_point pluggedIn;
        bool present = true;
        bool hasRemoval = false;
        Clock::time_point removeAt;
        Clock::time_point nextHistory;
        std::deque<Scheduled> outgoing;
    };
    struct Read {
        hidplatform::Overlapped* record = nullptr;
        void* buffer = nullptr;
        uint32_t length = 0;
        std::thread::id issuer;
    };
    struct Write {
        hidplatform::Overlapped* record = nullptr;
        std::thread::id issuer;
    };
    struct File {
        int supplyId;
        uint32_t access;
        bool overlapped;
        std::deque<SimSupply::Report> input;
        size_t inputOffset = 0; // bytes of the front report already read in pieces
        std::vector<Read> pending;
        std::vector<Write> pendingWrites; // stalled overlapped writes
    };
    struct Event {
        bool manualReset;
        bool signalled;
    };

    SimBus();
    void configureForDemo(); // SimEnvironment.cpp

    Supply* supplyById(int id);
    const Supply* supplyById(int id) const;
    Supply* supplyOfFile(const File& file);
    const Supply* supplyOfHandle(hidplatform::Handle handle, uint32_t& error);
    File* fileByHandle(hidplatform::Handle handle);
    void pump(Clock::time_point now);
    void unplugLocked(Supply& supply);
    void send(Supply& supply, const SimSupply::Report& report);
    void logWire(bool toDevice, int supplyId, const uint8_t* bytes, size_t length);
    // Hands queued input to the reads waiting on the file.
    void serveReads(File& file, const Supply* supply);
    uint32_t takeInput(File& file, const Supply& supply, void* buffer, uint32_t length,
                       uint32_t& count);
    void finishRead(File& file, size_t index, uint32_t bytes, uint32_t error);
    void finishWrite(File& file, size_t index, uint32_t error);
    // Checks a write's file and supply, and takes the report when they allow it.
    uint32_t startWrite(hidplatform::Handle handle, const void* buffer, uint32_t length,
                        Clock::time_point now, File*& file);
    // Counts a call with a handle that was closed; true when it was one.
    bool noteStale(hidplatform::Handle handle);
    void signal(hidplatform::Handle event);
    Clock::time_point nextDeadline() const;
    hidplatform::Handle newHandle();

    mutable SimMutex mutex_;
    SimCondition changed_;
    std::vector<std::unique_ptr<Supply>> supplies_;
    std::map<hidplatform::Handle, File> files_;
    std::map<hidplatform::Handle, Event> events_;
    SimBusFaults faults_;
    std::deque<SimWireRecord> wireLog_;
    static constexpr size_t defaultWireLogLimit = 100000;
    size_t wireLogLimit_ = defaultWireLogLimit;
    std::string wireLogFile_;
    int nextSupplyId_ = 1;
    static constexpr hidplatform::Handle firstHandle = 0x100;
    hidplatform::Handle nextHandle_ = firstHandle;
    size_t staleHandleCalls_ = 0;
    std::atomic<uint32_t> pauseNextReadMs_{0};
    std::atomic<bool> readPaused_{false};
};

#include "SimBus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace hp = hidplatform;

// The bus's own overlapped-I/O record.
namespace hidplatform {
struct Overlapped {
    enum class Status { idle, pending, done };
    Handle event = invalidHandle;
    Status status = Status::idle;
    uint32_t bytes = 0;
    uint32_t error = 0;
};
} // namespace hidplatform

namespace {
using Status = hp::Overlapped::Status;

// The HID driver keeps this many unread input reports per open file.
constexpr size_t inputRing = 32;

std::string devicePath(const SimSupplyConfig& config, int id) {
    char path[128];
    std::snprintf(path, sizeof path,
                  "\\\\?\\hid#vid_%04x&pid_%04x#7&1a2b3c&0&%04d#"
                  "{4d1e55b2-f16f-11cf-88cb-001111000030}",
                  config.vendorId, config.productId, id);
    return path;
}
} // namespace

SimBus& SimBus::instance() {
    static SimBus bus;
    return bus;
}

SimBus::SimBus() {
    configureForDemo();
}

// --- Configuration ---------------------------------------------------------------

void SimBus::reset() {
    std::lock_guard<SimMutex> lock(mutex_);
    for (auto& supply : supplies_)
        unplugLocked(*supply);
    supplies_.clear();
    faults_ = {};
    wireLog_.clear();
    wireLogLimit_ = defaultWireLogLimit;
    wireLogFile_.clear();
    pauseNextReadMs_ = 0;
    staleHandleCalls_ = 0;
    changed_.notify_all();
}

int SimBus::addSupply(const SimSupplyConfig& config) {
    std::lock_guard<SimMutex> lock(mutex_);
    const int id = nextSupplyId_++;
    const Clock::time_point now = Clock::now();
    auto supply = std::make_unique<Supply>(id, config, devicePath(config, id), now);
    supply->nextHistory = now + std::chrono::milliseconds(config.historyIntervalMs);
    if (config.removeAfterMs >= 0) {
        supply->hasRemoval = true;
        supply->removeAt = now + std::chrono::milliseconds(config.removeAfterMs);
    }
    supplies_.push_back(std::move(supply));
    changed_.notify_all();
    return id;
}

void SimBus::unplug(int supplyId) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (Supply* supply = supplyById(supplyId))
        unplugLocked(*supply);
}

void SimBus::unplugAfter(int supplyId, uint32_t ms) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (Supply* supply = supplyById(supplyId)) {
        supply->hasRemoval = true;
        supply->removeAt = Clock::now() + std::chrono::milliseconds(ms);
        changed_.notify_all();
    }
}

void SimBus::setFaults(const SimBusFaults& faults) {
    std::lock_guard<SimMutex> lock(mutex_);
    faults_ = faults;
}

void SimBus::setWireLogFile(const std::string& path) {
    std::lock_guard<SimMutex> lock(mutex_);
    wireLogFile_ = path;
}

// --- Inspection --------------------------------------------------------------------

std::vector<SimWireRecord> SimBus::wireLog() {
    std::lock_guard<SimMutex> lock(mutex_);
    pump(Clock::now());
    return {wireLog_.begin(), wireLog_.end()};
}

void SimBus::clearWireLog() {
    std::lock_guard<SimMutex> lock(mutex_);
    wireLog_.clear();
}

void SimBus::setWireLogLimit(size_t records) {
    std::lock_guard<SimMutex> lock(mutex_);
    wireLogLimit_ = std::max<size_t>(records, 1);
    while (wireLog_.size() > wireLogLimit_)
        wireLog_.pop_front();
}

uint16_t SimBus::parameter(int supplyId, uint8_t index, uint8_t size) const {
    std::lock_guard<SimMutex> lock(mutex_);
    const Supply* supply = supplyById(supplyId);
    return supply != nullptr ? supply->model.parameter(index, size) : 0;
}

void SimBus::setParameter(int supplyId, uint8_t index, uint8_t size, uint16_t value) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (Supply* supply = supplyById(supplyId))
        supply->model.setParameter(index, size, value);
}

bool SimBus::readerWaiting(int supplyId) {
    std::lock_guard<SimMutex> lock(mutex_);
    pump(Clock::now());
    for (const auto& [handle, file] : files_)
        if (file.supplyId == supplyId && !file.pending.empty() && file.input.empty())
            return true;
    return false;
}

size_t SimBus::openFiles() const {
    std::lock_guard<SimMutex> lock(mutex_);
    return files_.size();
}

size_t SimBus::staleHandleCalls() const {
    std::lock_guard<SimMutex> lock(mutex_);
    return staleHandleCalls_;
}

// --- Test hooks --------------------------------------------------------------------

void SimBus::sendFromSupply(int supplyId, const std::vector<uint8_t>& report) {
    std::lock_guard<SimMutex> lock(mutex_);
    pump(Clock::now());
    Supply* supply = supplyById(supplyId);
    if (supply != nullptr && supply->present)
        send(*supply, report);
}

void SimBus::setWriteError(int supplyId, uint32_t error) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (Supply* supply = supplyById(supplyId))
        supply->config.writeError = error;
}

void SimBus::pauseNextRead(uint32_t ms) {
    pauseNextReadMs_ = ms;
}

bool SimBus::readPaused() const {
    return readPaused_;
}

// --- Internals ---------------------------------------------------------------------

SimBus::Supply* SimBus::supplyById(int id) {
    for (auto& supply : supplies_)
        if (supply->id == id)
            return supply.get();
    return nullptr;
}

const SimBus::Supply* SimBus::supplyById(int id) const {
    for (const auto& supply : supplies_)
        if (supply->id == id)
            return supply.get();
    return nullptr;
}

SimBus::Supply* SimBus::supplyOfFile(const File& file) {
    Supply* supply = supplyById(file.supplyId);
    return supply != nullptr && supply->present ? supply : nullptr;
}

SimBus::File* SimBus::fileByHandle(hp::Handle handle) {
    auto it = files_.find(handle);
    return it != files_.end() ? &it->second : nullptr;
}

hp::Handle SimBus::newHandle() {
    hp::Handle handle = nextHandle_;
    nextHandle_ += 4; // never reused, so a stale handle can only fail
    return handle;
}

void SimBus::pump(Clock::time_point now) {
    for (auto& supply : supplies_) {
        if (!supply->present)
            continue;
        if (supply->hasRemoval && now >= supply->removeAt) {
            unplugLocked(*supply);
            continue;
        }
        while (!supply->outgoing.empty() && supply->outgoing.front().due <= now) {
            send(*supply, supply->outgoing.front().report);
            supply->outgoing.pop_front();
        }
        if (supply->config.historyIntervalMs > 0 && now >= supply->nextHistory) {
            const double seconds = std::chrono::duration<double>(now - supply->pluggedIn).count();
            send(*supply, supply->model.historyReport(seconds));
            supply->nextHistory = now + std::chrono::milliseconds(supply->config.historyIntervalMs);
        }
    }
}

void SimBus::unplugLocked(Supply& supply) {
    if (!supply.present)
        return;
    supply.present = false;
    supply.outgoing.clear();
    for (auto& [handle, file] : files_) {
        if (file.supplyId != supply.id)
            continue;
        file.input.clear();
        file.inputOffset = 0;
        while (!file.pending.empty())
            finishRead(file, 0, 0, hp::errorDeviceNotConnected);
        while (!file.pendingWrites.empty())
            finishWrite(file, 0, hp::errorDeviceNotConnected);
    }
    changed_.notify_all();
}

void SimBus::send(Supply& supply, const SimSupply::Report& report) {
    logWire(false, supply.id, report.data(), report.size());
    for (auto& [handle, file] : files_) {
        if (file.supplyId != supply.id || !(file.access & hp::accessRead))
            continue;
        if (file.input.size() == inputRing) {
            file.input.pop_front(); // the oldest unread report is lost, as in the driver
            file.inputOffset = 0;
        }
        file.input.push_back(report);
        serveReads(file, &supply);
    }
    changed_.notify_all();
}

void SimBus::logWire(bool toDevice, int supplyId, const uint8_t* bytes, size_t length) {
    SimWireRecord record{toDevice, supplyId, std::vector<uint8_t>(bytes, bytes + length)};
    if (!wireLogFile_.empty()) {
        if (FILE* out = std::fopen(wireLogFile_.c_str(), "a")) {
            std::fprintf(out, "%s\n", simWireLine(record).c_str());
            std::fclose(out);
        }
    }
    // A program on the simulated supply may run for days: the oldest records go.
    if (wireLog_.size() >= wireLogLimit_)
        wireLog_.pop_front();
    wireLog_.push_back(std::move(record));
}

void SimBus::serveReads(File& file, const Supply* supply) {
    while (supply != nullptr && !file.pending.empty() && !file.input.empty()) {
        Read& read = file.pending.front();
        uint32_t count = 0;
        uint32_t error = takeInput(file, *supply, read.buffer, read.length, count);
        finishRead(file, 0, count, error);
    }
}

uint32_t SimBus::takeInput(File& file, const Supply& supply, void* buffer, uint32_t length,
                           uint32_t& count) {
    const SimSupply::Report& front = file.input.front();
    size_t remaining = front.size() - file.inputOffset;
    size_t piece = remaining;
    if (supply.config.readChunk > 0)
        piece = std::min<size_t>(piece, supply.config.readChunk);
    piece = std::min<size_t>(piece, length);
    std::memcpy(buffer, front.data() + file.inputOffset, piece);
    count = static_cast<uint32_t>(piece);
    file.inputOffset += piece;
    if (file.inputOffset >= front.size()) {
        file.input.pop_front();
        file.inputOffset = 0;
    }
    return 0;
}

void SimBus::finishRead(File& file, size_t index, uint32_t bytes, uint32_t error) {
    hp::Overlapped* record = file.pending[index].record;
    file.pending.erase(file.pending.begin() + static_cast<std::ptrdiff_t>(index));
    record->status = Status::done;
    record->bytes = bytes;
    record->error = error;
    signal(record->event);
}

void SimBus::finishWrite(File& file, size_t index, uint32_t error) {
    hp::Overlapped* record = file.pendingWrites[index].record;
    file.pendingWrites.erase(file.pendingWrites.begin() + static_cast<std::ptrdiff_t>(index));
    record->status = Status::done;
    record->bytes = 0;
    record->error = error;
    signal(record->event);
}

bool SimBus::noteStale(hp::Handle handle) {
    const bool issued =
        handle >= firstHandle && handle < nextHandle_ && (handle - firstHandle) % 4 == 0;
    if (!issued || files_.count(handle) > 0 || events_.count(handle) > 0)
        return false;
    ++staleHandleCalls_;
    return true;
}

void SimBus::signal(hp::Handle event) {
    auto it = events_.find(event);
    if (it != events_.end())
        it->second.signalled = true;
    changed_.notify_all();
}

SimBus::Clock::time_point SimBus::nextDeadline() const {
    Clock::time_point next = Clock::now() + std::chrono::seconds(3600);
    for (const auto& supply : supplies_) {
        if (!supply->present)
            continue;
        if (!supply->outgoing.empty())
            next = std::min(next, supply->outgoing.front().due);
        if (supply->config.historyIntervalMs > 0)
            next = std::min(next, supply->nextHistory);
        if (supply->hasRemoval)
            next = std::min(next, supply->removeAt);
    }
    return next;
}

// --- Platform side -----------------------------------------------------------------

uint32_t SimBus::openInterfaceSet(InterfaceList& list) {
    std::lock_guard<SimMutex> lock(mutex_);
    pump(Clock::now());
    if (faults_.openSetError != 0)
        return faults_.openSetError;
    list = {};
    for (const auto& supply : supplies_)
        if (supply->present)
            list.paths.push_back(supply->path);
    return 0;
}

uint32_t SimBus::enumInterface(InterfaceList& list, uint32_t index) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (faults_.enumFailIndex >= 0 && index == static_cast<uint32_t>(faults_.enumFailIndex))
        return faults_.enumError;
    if (index >= list.paths.size())
        return hp::errorNoMoreItems;
    list.current = static_cast<int>(index);
    return 0;
}

uint32_t SimBus::interfaceDetail(const InterfaceList& list, void* detail, uint32_t detailSize,
                                 uint32_t* requiredSize) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (list.current < 0)
        return hp::errorNoMoreItems;
    if (detail == nullptr && faults_.detailSizeFailIndex == list.current)
        return faults_.detailError;
    if (detail != nullptr && faults_.detailFailIndex == list.current)
        return faults_.detailError;
    const std::string& path = list.paths[static_cast<size_t>(list.current)];
    const uint32_t required = static_cast<uint32_t>(hp::detailPathOffset + path.size() + 1);
    if (requiredSize != nullptr)
        *requiredSize = required;
    if (detail == nullptr || detailSize < required)
        return hp::errorInsufficientBuffer;
    auto* bytes = static_cast<unsigned char*>(detail);
    const uint32_t recordSize = 8; // the record's own size field, as on x64
    std::memcpy(bytes, &recordSize, sizeof recordSize);
    std::memcpy(bytes + hp::detailPathOffset, path.c_str(), path.size() + 1);
    return 0;
}

uint32_t SimBus::openPath(const char* path, uint32_t access, bool overlapped, hp::Handle& handle) {
    std::lock_guard<SimMutex> lock(mutex_);
    pump(Clock::now());
    handle = hp::invalidHandle;
    for (const auto& supply : supplies_) {
        if (!supply->present || path == nullptr || supply->path != path)
            continue;
        if (supply->config.openError != 0)
            return supply->config.openError;
        handle = newHandle();
        files_.emplace(handle, File{supply->id, access, overlapped, {}, 0, {}, {}});
        return 0;
    }
    return hp::errorFileNotFound;
}

// The supply behind an open device file; null with the error a query on it fails with.
const SimBus::Supply* SimBus::supplyOfHandle(hp::Handle handle, uint32_t& error) {
    File* file = fileByHandle(handle);
    if (file == nullptr) {
        error = hp::errorInvalidHandle;
        return nullptr;
    }
    const Supply* supply = supplyOfFile(*file);
    if (supply == nullptr)
        error = hp::errorDeviceNotConnected;
    return supply;
}

uint32_t SimBus::attributes(hp::Handle device, hp::Attributes& attributes) {
    std::lock_guard<SimMutex> lock(mutex_);
    uint32_t error = 0;
    const Supply* supply = supplyOfHandle(device, error);
    if (supply == nullptr)
        return error;
    if (supply->config.attributesFail)
        return hp::errorGenFailure;
    attributes.vendorId = supply->config.vendorId;
    attributes.productId = supply->config.productId;
    attributes.versionNumber = supply->config.versionNumber;
    return 0;
}

uint32_t SimBus::deviceString(hp::Handle device, bool manufacturer, uint16_t* buffer,
                              uint32_t bufferBytes) {
    std::lock_guard<SimMutex> lock(mutex_);
    uint32_t error = 0;
    const Supply* supply = supplyOfHandle(device, error);
    if (supply == nullptr)
        return error;
    const auto& text = manufacturer ? supply->config.manufacturer : supply->config.product;
    if (!text)
        return hp::errorGenFailure;
    const size_t units = bufferBytes / 2;
    if (units == 0)
        return hp::errorInvalidUserBuffer;
    size_t n = std::min(text->size(), units - 1);
    for (size_t i = 0; i < n; ++i)
        buffer[i] = text->at(i);
    buffer[n] = 0;
    return 0;
}

uint32_t SimBus::capabilities(hp::Handle device, hp::Capabilities& capabilities) {
    std::lock_guard<SimMutex> lock(mutex_);
    uint32_t error = 0;
    const Supply* supply = supplyOfHandle(device, error);
    if (supply == nullptr)
        return error;
    if (supply->config.capabilitiesFail)
        return hp::errorGenFailure;
    capabilities = {};
    capabilities.Usage = 0x0001;
    capabilities.UsagePage = 0xFF00; // vendor-defined
    capabilities.InputReportByteLength = supply->config.inputReportLength;
    capabilities.OutputReportByteLength = supply->config.outputReportLength;
    capabilities.NumberLinkCollectionNodes = 1;
    capabilities.NumberInputValueCaps = 1;
    capabilities.NumberInputDataIndices = 1;
    capabilities.NumberOutputValueCaps = 1;
    capabilities.NumberOutputDataIndices = 1;
    return 0;
}

uint32_t SimBus::createEvent(bool manualReset, bool signalled, hp::Handle& handle) {
    std::lock_guard<SimMutex> lock(mutex_);
    handle = newHandle();
    events_.emplace(handle, Event{manualReset, signalled});
    return 0;
}

uint32_t SimBus::setEvent(hp::Handle event, bool signalled) {
    std::lock_guard<SimMutex> lock(mutex_);
    noteStale(event);
    auto it = events_.find(event);
    if (it == events_.end())
        return hp::errorInvalidHandle;
    it->second.signalled = signalled;
    changed_.notify_all();
    return 0;
}

uint32_t SimBus::createOverlapped(hp::Handle event, hp::Overlapped*& record) {
    record = new hp::Overlapped;
    record->event = event;
    return 0;
}

void SimBus::destroyOverlapped(hp::Overlapped* record) {
    std::lock_guard<SimMutex> lock(mutex_);
    // A read still under way would complete into freed memory; it ends here.
    for (auto& [handle, file] : files_) {
        for (size_t i = 0; i < file.pending.size(); ++i)
            if (file.pending[i].record == record)
                file.pending.erase(file.pending.begin() + static_cast<std::ptrdiff_t>(i--));
        for (size_t i = 0; i < file.pendingWrites.size(); ++i)
            if (file.pendingWrites[i].record == record)
                file.pendingWrites.erase(file.pendingWrites.begin() +
                                         static_cast<std::ptrdiff_t>(i--));
    }
    delete record;
}

uint32_t SimBus::readFile(hp::Handle handle, void* buffer, uint32_t length, uint32_t* bytesRead,
                          hp::Overlapped* record) {
    if (const uint32_t pause = pauseNextReadMs_.exchange(0)) {
        readPaused_ = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(pause));
        readPaused_ = false;
    }
    std::lock_guard<SimMutex> lock(mutex_);
    pump(Clock::now());
    *bytesRead = 0;
    File* file = fileByHandle(handle);
    if (file == nullptr) {
        noteStale(handle);
        return hp::errorInvalidHandle;
    }
    if (!(file->access & hp::accessRead))
        return hp::errorAccessDenied;
    if (record == nullptr || !file->overlapped)
        return hp::errorInvalidParameter; // the bus serves overlapped reads only
    const Supply* supply = supplyOfFile(*file);
    if (supply == nullptr)
        return hp::errorDeviceNotConnected;
    if (length < supply->config.inputReportLength)
        return hp::errorInvalidUserBuffer;
    auto event = events_.find(record->event);
    if (!file->input.empty()) {
        uint32_t count = 0;
        takeInput(*file, *supply, buffer, length, count);
        record->status = Status::done;
        record->bytes = count;
        record->error = 0;
        signal(record->event);
        *bytesRead = count;
        return 0;
    }
    // Starting the read clears its event, as the platform does.
    if (event != events_.end())
        event->second.signalled = false;
    record->status = Status::pending;
    file->pending.push_back(Read{record, buffer, length, std::this_thread::get_id()});
    return hp::errorIoPending;
}

uint32_t SimBus::overlappedResult(hp::Handle, hp::Overlapped* record, uint32_t* bytes, bool wait) {
    std::unique_lock<SimMutex> lock(mutex_);
    *bytes = 0;
    for (;;) {
        pump(Clock::now());
        if (record->status == Status::done) {
            *bytes = record->bytes;
            return record->error;
        }
        if (record->status == Status::idle || !wait)
            return hp::errorIoIncomplete;
        auto event = events_.find(record->event);
        if (event != events_.end() && event->second.signalled)
            return hp::errorIoIncomplete; // released while the read is still under way
        changed_.wait_until(lock, nextDeadline());
    }
}

uint32_t SimBus::cancelIo(hp::Handle handle) {
    std::lock_guard<SimMutex> lock(mutex_);
    File* file = fileByHandle(handle);
    if (file == nullptr) {
        noteStale(handle);
        return hp::errorInvalidHandle;
    }
    const std::thread::id self = std::this_thread::get_id();
    for (size_t i = 0; i < file->pending.size();) {
        if (file->pending[i].issuer == self)
            finishRead(*file, i, 0, hp::errorOperationAborted);
        else
            ++i;
    }
    for (size_t i = 0; i < file->pendingWrites.size();) {
        if (file->pendingWrites[i].issuer == self)
            finishWrite(*file, i, hp::errorOperationAborted);
        else
            ++i;
    }
    return 0;
}

uint32_t SimBus::startWrite(hp::Handle handle, const void* buffer, uint32_t length,
                            Clock::time_point now, File*& file) {
    file = fileByHandle(handle);
    if (file == nullptr) {
        noteStale(handle);
        return hp::errorInvalidHandle;
    }
    if (!(file->access & hp::accessWrite))
        return hp::errorAccessDenied;
    Supply* supply = supplyOfFile(*file);
    if (supply == nullptr)
        return hp::errorDeviceNotConnected;
    if (supply->config.writeError != 0)
        return supply->config.writeError;
    if (length != supply->config.outputReportLength)
        return hp::errorInvalidParameter;
    if (supply->config.stallWrites)
        return hp::errorIoPending;
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    logWire(true, supply->id, bytes, length);
    const double seconds = std::chrono::duration<double>(now - supply->pluggedIn).count();
    for (auto& answer : supply->model.receive(bytes, length, seconds))
        supply->outgoing.push_back(
            Scheduled{now + std::chrono::milliseconds(supply->config.replyDelayMs), answer});
    pump(now);
    changed_.notify_all();
    return 0;
}

uint32_t SimBus::writeFile(hp::Handle handle, const void* buffer, uint32_t length,
                           uint32_t* written) {
    std::unique_lock<SimMutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    pump(now);
    *written = 0;
    File* file = nullptr;
    uint32_t error = startWrite(handle, buffer, length, now, file);
    // A stalled write blocks until its file is closed or its supply goes.
    while (error == hp::errorIoPending) {
        changed_.wait_until(lock, nextDeadline());
        pump(Clock::now());
        file = fileByHandle(handle);
        if (file == nullptr)
            error = hp::errorOperationAborted;
        else if (supplyOfFile(*file) == nullptr)
            error = hp::errorDeviceNotConnected;
    }
    if (error == 0)
        *written = length;
    return error;
}

uint32_t SimBus::writeFileOverlapped(hp::Handle handle, const void* buffer, uint32_t length,
                                     uint32_t* written, hp::Overlapped* record) {
    std::lock_guard<SimMutex> lock(mutex_);
    const Clock::time_point now = Clock::now();
    pump(now);
    *written = 0;
    File* file = nullptr;
    uint32_t error = startWrite(handle, buffer, length, now, file);
    if (file != nullptr && !file->overlapped)
        return hp::errorInvalidParameter;
    if (error != 0 && error != hp::errorIoPending)
        return error;
    // Starting the write clears its event, as the platform does.
    auto event = events_.find(record->event);
    if (event != events_.end())
        event->second.signalled = false;
    if (error == hp::errorIoPending) {
        record->status = Status::pending;
        file->pendingWrites.push_back(Write{record, std::this_thread::get_id()});
        return error;
    }
    record->status = Status::done;
    record->bytes = length;
    record->error = 0;
    signal(record->event);
    *written = length;
    return 0;
}

uint32_t SimBus::waitForEvent(hp::Handle handle, uint32_t timeoutMs) {
    std::unique_lock<SimMutex> lock(mutex_);
    noteStale(handle);
    const Clock::time_point deadline = timeoutMs == hp::waitForever
                                           ? Clock::time_point::max()
                                           : Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const Clock::time_point now = Clock::now();
        pump(now);
        auto event = events_.find(handle);
        if (event == events_.end())
            return hp::errorInvalidHandle;
        if (event->second.signalled) {
            if (!event->second.manualReset)
                event->second.signalled = false;
            return 0;
        }
        if (now >= deadline)
            return hp::errorWaitTimeout;
        changed_.wait_until(lock, std::min(deadline, nextDeadline()));
    }
}

uint32_t SimBus::closeHandle(hp::Handle handle) {
    std::lock_guard<SimMutex> lock(mutex_);
    if (File* file = fileByHandle(handle)) {
        // Closing ends all I/O under way on the file, whoever started it.
        while (!file->pending.empty())
            finishRead(*file, 0, 0, hp::errorOperationAborted);
        while (!file->pendingWrites.empty())
            finishWrite(*file, 0, hp::errorOperationAborted);
        files_.erase(handle);
        changed_.notify_all(); // a stalled synchronous write on it ends
        return 0;
    }
    if (events_.erase(handle) > 0)
        return 0;
    noteStale(handle);
    return hp::errorInvalidHandle;
}

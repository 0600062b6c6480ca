// The supplies on hidapi's hidraw backend (Linux). hidraw hands over each
// input report whole, its report number first, and writes a report given with
// its report number first: the same 24 bytes as on Windows.
#include "HIDSupplies.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>

namespace {

constexpr int readSliceMs = 50; // how long a close may wait for the reader

bool initialised() {
    static const bool ok = hid_init() == 0;
    return ok;
}

// The low byte of each character up to the first whose low byte is zero, at
// most 255, as the discovery code narrows the strings on Windows.
std::string narrow(const wchar_t* text) {
    std::string result;
    for (; text != nullptr && *text != 0 && result.size() < 255; ++text) {
        const char byte = static_cast<char>(static_cast<unsigned>(*text) & 0xFF);
        if (byte == 0)
            break;
        result.push_back(byte);
    }
    return result;
}

struct ReportLengths {
    int input = 0; // bytes, counting the report-number byte; 0 when not known
    int output = 0;
};

// The longest input and output report that a HID report descriptor declares,
// each with the report-number byte, as Windows counts them.
ReportLengths lengthsFromDescriptor(const std::vector<unsigned char>& descriptor) {
    struct Globals {
        uint32_t size = 0;
        uint32_t count = 0;
        uint32_t id = 0;
    };
    Globals globals;
    std::vector<Globals> stack;
    std::vector<uint32_t> inputBits(256, 0), outputBits(256, 0);
    for (size_t at = 0; at < descriptor.size();) {
        const unsigned char prefix = descriptor[at];
        if (prefix == 0xFE) { // long item: data size in the next byte
            at += 3 + (at + 1 < descriptor.size() ? descriptor[at + 1] : 0);
            continue;
        }
        const size_t dataSize = (prefix & 3) == 3 ? 4 : (prefix & 3);
        uint32_t data = 0;
        for (size_t i = 0; i < dataSize && at + 1 + i < descriptor.size(); ++i)
            data |= static_cast<uint32_t>(descriptor[at + 1 + i]) << (8 * i);
        const int type = (prefix >> 2) & 3;
        const int tag = prefix >> 4;
        if (type == 1) { // global
            if (tag == 7)
                globals.size = data;
            else if (tag == 8)
                globals.id = data & 0xFF;
            else if (tag == 9)
                globals.count = data;
            else if (tag == 10)
                stack.push_back(globals);
            else if (tag == 11 && !stack.empty()) {
                globals = stack.back();
                stack.pop_back();
            }
        } else if (type == 0 && (tag == 8 || tag == 9)) { // main: input or output
            auto& bits = tag == 8 ? inputBits : outputBits;
            bits[globals.id] += globals.size * globals.count;
        }
        at += 1 + dataSize;
    }
    const auto bytes = [](const std::vector<uint32_t>& bits) {
        const uint32_t most = *std::max_element(bits.begin(), bits.end());
        return most == 0 ? 0 : static_cast<int>((most + 7) / 8 + 1);
    };
    return {bytes(inputBits), bytes(outputBits)};
}

// The report lengths of a hidraw node from its report descriptor in sysfs.
ReportLengths reportLengths(const std::string& path) {
    const auto slash = path.find_last_of('/');
    const std::string node = slash == std::string::npos ? path : path.substr(slash + 1);
    std::ifstream file("/sys/class/hidraw/" + node + "/device/report_descriptor", std::ios::binary);
    if (!file)
        return {};
    std::vector<unsigned char> descriptor((std::istreambuf_iterator<char>(file)),
                                          std::istreambuf_iterator<char>());
    return lengthsFromDescriptor(descriptor);
}

// One open supply: one handle for the reader thread, one for writes.
class HidapiPort : public HIDPort {
public:
    HidapiPort(std::string path, hid_device* reader, hid_device* writer,
               const HIDDeviceTiming& pacing)
        : path_(std::move(path)), readHandle_(reader), writeHandle_(writer), pacing_(pacing) {
        thread_ = std::thread([this] { run(); });
    }

    ~HidapiPort() override {
        stopping_ = true;
        thread_.join();
        hid_close(readHandle_);
        hid_close(writeHandle_);
    }

    bool write(const HArray& message) override {
        if (message.length < 0 || message.length > supplyReportLength)
            return false;
        unsigned char report[supplyReportLength] = {};
        if (message.length > 0)
            std::memcpy(report, message.data, static_cast<size_t>(message.length));
        if (hid_write(writeHandle_, report, sizeof report) == supplyReportLength)
            return true;
        // hidraw refuses writes to a node whose device has gone; the node then disappears.
        if (::access(path_.c_str(), F_OK) != 0 && connected_.exchange(false))
            notifyDisconnect();
        return false;
    }

private:
    using Clock = std::chrono::steady_clock;

    void run() {
        HArray report(supplyReportLength);
        nextTick_ = Clock::now() + std::chrono::milliseconds(pacing_.tickMs);
        while (!stopping_) {
            const int count =
                hid_read_timeout(readHandle_, report.data, supplyReportLength, readWaitMs());
            if (count == supplyReportLength) {
                deliver(report);
                waitTicking(pacing_.readPauseMs);
            } else if (count < 0) {
                if (pacing_.readNoticesRemoval) {
                    if (connected_.exchange(false))
                        deliverDisconnect();
                    return;
                }
                // Ticks go on meanwhile, so that their writes can find the node gone.
                waitTicking(pacing_.failedReadWaitMs);
            }
            tickIfDue();
        }
    }

    // One read's wait: short enough for a close, and over by the next tick.
    int readWaitMs() const {
        if (pacing_.tickMs == 0)
            return readSliceMs;
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(nextTick_ - Clock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 1, readSliceMs));
    }

    void tickIfDue() {
        if (pacing_.tickMs == 0)
            return;
        const auto period = std::chrono::milliseconds(pacing_.tickMs);
        if (Clock::now() < nextTick_)
            return;
        deliverTick();
        // The next one a period on; one missed while a write waited is not made up.
        nextTick_ += period;
        const auto now = Clock::now();
        if (nextTick_ <= now)
            nextTick_ = now + period;
    }

    // Waits ms, cut short by a close, handing out the ticks that fall due.
    void waitTicking(uint32_t ms) {
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        while (!stopping_ && Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(
                readWaitMs(),
                std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count())));
            tickIfDue();
        }
    }

    const std::string path_;
    hid_device* const readHandle_;
    hid_device* const writeHandle_;
    const HIDDeviceTiming pacing_;
    Clock::time_point nextTick_; // reader-owned
    std::atomic<bool> stopping_{false};
    std::atomic<bool> connected_{true};
    std::thread thread_;
};

} // namespace

std::vector<SupplyInfo> findSupplies(std::string& diagnostics) {
    std::vector<SupplyInfo> supplies;
    if (!initialised()) {
        diagnostics += "the HID library could not be initialised\n";
        return supplies;
    }
    for (uint16_t productId : supplyProductIds) {
        hid_device_info* list = hid_enumerate(supplyVendorId, productId);
        for (const hid_device_info* info = list; info != nullptr; info = info->next) {
            SupplyInfo supply{info->path, info->vendor_id, info->product_id,
                              narrow(info->manufacturer_string), narrow(info->product_string)};
            if (supply.manufacturer != supplyManufacturer || supply.product != supplyProduct)
                continue;
            const ReportLengths lengths = reportLengths(supply.path);
            // A descriptor that cannot be read does not rule the interface out.
            if ((lengths.input != 0 && lengths.input != supplyReportLength) ||
                (lengths.output != 0 && lengths.output != supplyReportLength))
                continue;
            supplies.push_back(std::move(supply));
        }
        hid_free_enumeration(list);
    }
    return supplies;
}

std::unique_ptr<HIDPort> openSupply(const std::string& path, std::string& error,
                                    const HIDDeviceTiming& pacing) {
    if (!initialised()) {
        error = "the HID library could not be initialised";
        return nullptr;
    }
    hid_device* reader = hid_open_path(path.c_str());
    hid_device* writer = reader != nullptr ? hid_open_path(path.c_str()) : nullptr;
    if (writer == nullptr) {
        error = path + ": cannot be opened for reading and writing";
        if (::access(path.c_str(), R_OK | W_OK) != 0 && (errno == EACCES || errno == EPERM))
            error += " (permission denied: is the udev rule installed and are you logged in at the "
                     "seat?)";
        if (reader != nullptr)
            hid_close(reader);
        return nullptr;
    }
    return std::make_unique<HidapiPort>(path, reader, writer, pacing);
}

#include "HIDDevices.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>

namespace hp = hidplatform;

namespace {
constexpr uint32_t stringBufferBytes = 512;
constexpr char notPresent[] = "- not present -";

// Keeps the low byte of each UTF-16 unit, up to the first zero low byte or
// 255 characters.
void narrow(const uint16_t* units, size_t unitCount, char (&target)[HIDDescriptor::textSize]) {
    std::memset(target, 0, sizeof target);
    // Stopping at 255 leaves the last byte as the zero terminator from the memset. A unit such as
    // 0x0100 has a zero low byte and so ends the text early.
    for (size_t i = 0; i < unitCount && i < sizeof target - 1; ++i) {
        char c = static_cast<char>(units[i] & 0xFF);
        if (c == '\0')
            break;
        target[i] = c;
    }
}

using StringQuery = bool (*)(hp::Handle, uint16_t*, uint32_t);

void readString(StringQuery query, hp::Handle device, char (&target)[HIDDescriptor::textSize]) {
    // The query takes its size in bytes and narrow() in units: 512 bytes are 256 units.
    uint16_t units[stringBufferBytes / 2] = {};
    if (query(device, units, stringBufferBytes))
        narrow(units, sizeof units / sizeof units[0], target);
    else
        std::snprintf(target, sizeof target, "%s", notPresent);
}

bool matches(const HIDDescriptor& d, const char* manufacturer, const char* product,
             uint16_t vendorId, uint16_t productId) {
    // The null tests come before strcmp, so a null text means no match. The report lengths count
    // too, so the capabilities must have been read before this call.
    return d.vendorId == vendorId && d.productId == productId && manufacturer != nullptr &&
           product != nullptr && std::strcmp(d.manufacturer, manufacturer) == 0 &&
           std::strcmp(d.product, product) == 0 &&
           d.capabilities.InputReportByteLength == supplyReportLength &&
           d.capabilities.OutputReportByteLength == supplyReportLength;
}

// What one step of the walk decided.
enum class Step { next, finish };

// Prints printf-style to standard output, or appends to a text when given one.
class Diagnostics {
public:
    explicit Diagnostics(std::string* text) : text_(text) {}

#ifdef __GNUC__
    __attribute__((format(printf, 2, 3)))
#endif
    void
    operator()(const char* format, ...) const {
        va_list arguments;
        va_start(arguments, format);
        if (text_ == nullptr) {
            std::vprintf(format, arguments);
        } else {
            char line[1024];
            const int length = std::vsnprintf(line, sizeof line, format, arguments);
            if (length > 0)
                text_->append(line, std::min(static_cast<size_t>(length), sizeof line - 1));
        }
        va_end(arguments);
    }

private:
    std::string* text_;
};

// Examines the set's current interface; collects it into `target` when due.
Step examineInterface(const Diagnostics& say, hp::InterfaceSet* set, HList& target, bool listing,
                      int& printed, const char* manufacturer, const char* product,
                      uint16_t vendorId, uint16_t productId) {
    uint32_t required = 0;
    if (hp::interfaceDetail(set, nullptr, 0, &required) ||
        hp::lastError() != hp::errorInsufficientBuffer) {
        say("SetupDiGetDeviceInterfaceDetail failed with error: %d\n",
            static_cast<int>(hp::lastError()));
        return Step::finish;
    }
    auto* detail = static_cast<unsigned char*>(std::calloc(1, required + 1));
    if (detail == nullptr) {
        say("Unable to allocate memory to get the interface detail data.\n");
        return Step::finish;
    }
    if (!hp::interfaceDetail(set, detail, required, &required)) {
        say("Error in SetupDiGetDeviceInterfaceDetail failed with error: %d\n",
            static_cast<int>(hp::lastError()));
        std::free(detail);
        return Step::finish;
    }
    const char* path = reinterpret_cast<const char*>(detail + hp::detailPathOffset);

    hp::Handle probe = hp::openPath(path, hp::accessRead | hp::accessWrite, false);
    if (probe == hp::invalidHandle) {
        std::free(detail); // held exclusively, for example: skipped without a word
        return Step::next;
    }

    Step outcome = Step::next;
    hp::Attributes attributes;
    if (!hp::getAttributes(probe, attributes)) {
        outcome = Step::finish;
    } else {
        auto* found = new HIDDescriptor;
        found->vendorId = attributes.vendorId;
        found->productId = attributes.productId;
        if (listing) {
            say("[%d]\n", printed++);
            say("   Vendor:%x PID=%x Vers=%u\n", attributes.vendorId, attributes.productId,
                static_cast<unsigned>(attributes.versionNumber));
            say("   path=%s\n", path);
        }
        readString(hp::getManufacturerString, probe, found->manufacturer);
        readString(hp::getProductString, probe, found->product);
        if (listing) {
            say("   Manufact: %s   ", found->manufacturer);
            say("   Product: %s\n", found->product);
        }
        if (hp::getCapabilities(probe, found->capabilities) && listing) {
            say("%s%d ", "    Input Report Length: ", found->capabilities.InputReportByteLength);
            say("%s%d\n", "    Output Report Length: ", found->capabilities.OutputReportByteLength);
        }
        if (listing || matches(*found, manufacturer, product, vendorId, productId)) {
            found->setDetail(detail, static_cast<int32_t>(required));
            if (!target.append(found))
                delete found;
        } else {
            delete found;
        }
    }
    hp::closeHandle(probe);
    std::free(detail);
    return outcome;
}
} // namespace

void HIDDevices::enumerate(HList& target, int mode, const char* manufacturer, const char* product,
                           uint16_t vendorId, uint16_t productId) {
    const bool listing = mode != modeMatching;
    const Diagnostics say(diagnostics_);
    hp::InterfaceSet* set = hp::openInterfaceSet();
    if (set == nullptr) {
        say("SetupDiGetClassDevs failed with error: %d\n", static_cast<int>(hp::lastError()));
        return;
    }
    int printed = 0;
    for (uint32_t index = 0;; ++index) {
        if (!hp::enumInterface(set, index)) {
            uint32_t error = hp::lastError();
            if (error != hp::errorNoMoreItems)
                say("SetupDiEnumDeviceInterfaces failed with error: %d\n", static_cast<int>(error));
            else if (listing)
                say("No more interfaces\n");
            break;
        }
        if (examineInterface(say, set, target, listing, printed, manufacturer, product, vendorId,
                             productId) == Step::finish)
            break;
    }
    hp::closeInterfaceSet(set);
}

HIDDescriptor* HIDDevices::find(const char* manufacturer, const char* product, uint16_t productId) {
    HList found;
    HIDDescriptor* result = nullptr;
    const Diagnostics say(diagnostics_);
    if (manufacturer != nullptr) {
        enumerate(found, modeMatching, manufacturer, product, zephraVendorId, productId);
        if (found.count > 1) {
            say("Too many devices - set the -manuf, -product, -vendor, -pid propperly:\n");
            for (void* item = found.first(); item != nullptr; item = found.next()) {
                auto* candidate = static_cast<HIDDescriptor*>(item);
                say("Manuf=%s product=%s vendor=%x pid=%x\n", candidate->manufacturer,
                    candidate->product, candidate->vendorId, candidate->productId);
                delete candidate;
            }
        } else if (found.count == 0) {
            say("No device found - set the -manuf, -product, -vendor, -pid propperly:\n");
        } else {
            result = static_cast<HIDDescriptor*>(found.first());
        }
    } else {
        say("Choose one device:\n");
        enumerate(found, modeListing, nullptr, nullptr, 0xFFFF, 0xFFFF);
        say(" DEVICE:");
        std::fflush(stdout); // the prompt shows before the program waits for input
        int choice = 0;
        if (std::scanf("%d", &choice) != 1)
            choice = 0;
        int index = 0;
        for (void* item = found.first(); item != nullptr; item = found.next(), ++index) {
            auto* candidate = static_cast<HIDDescriptor*>(item);
            if (index == choice)
                result = candidate;
            else
                delete candidate;
        }
    }
    return result; // the list frees its nodes only
}

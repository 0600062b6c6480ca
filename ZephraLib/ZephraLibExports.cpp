// The DLL's twelve exports over one ZephraMonitor. The monitor exists from
// ZephraOpenDevice to ZephraCloseDevice; it is never torn down while the DLL
// unloads, where waiting for its worker could hang the process's exit.
#include "ZephraLib.h"
#include "ZephraMonitor.h"

#include <atomic>

namespace {
std::atomic<ZephraMonitor*> monitor{nullptr};

StatusReading latest() {
    ZephraMonitor* current = monitor;
    return current != nullptr ? current->snapshot() : StatusReading{};
}
} // namespace

bool ZephraOpenDevice(void) {
    if (ZephraMonitor* current = monitor)
        return current->openDevice();
    auto* created = new ZephraMonitor;
    monitor = created;
    return created->openDevice();
}

void ZephraCloseDevice(void) {
    ZephraMonitor* current = monitor.exchange(nullptr);
    if (current != nullptr) {
        current->closeDevice();
        delete current;
    }
}

bool isZephraConnected(void) {
    ZephraMonitor* current = monitor;
    return current != nullptr && current->isConnected();
}

float getZephraVIN(void) {
    return latest().inputVoltage;
}
float getZephraVIgnition(void) {
    return latest().ignitionVoltage;
}
float getZephraV3(void) {
    return latest().rail3V3;
}
float getZephraV5(void) {
    return latest().rail5V;
}
float getZephraV12(void) {
    return latest().rail12V;
}
signed char getZephraTemperature(void) {
    return static_cast<signed char>(latest().temperature);
}
unsigned char getZephraVerMajor(void) {
    return static_cast<unsigned char>(latest().firmwareMajor);
}
unsigned char getZephraVerMinor(void) {
    return static_cast<unsigned char>(latest().firmwareMinor);
}
unsigned char getZephraMode(void) {
    return static_cast<unsigned char>(latest().mode);
}

// The DLL's twelve exports over one ZephraMonitor. The monitor exists from
// ZephraOpenDevice to ZephraCloseDevice; it is never torn down while the DLL
// unloads, where waiting for its worker could hang the process's exit.
#include "ZephraLib.h"
#include "ZephraMonitor.h"

#include <atomic>

namespace {
std::atomic<ZephraMonitor*> monitor{nullptr};

MonitorSnapshot latest() {
    ZephraMonitor* current = monitor;
    return current != nullptr ? current->snapshot() : MonitorSnapshot{};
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
    return latest().temperature;
}
unsigned char getZephraVerMajor(void) {
    return latest().versionMajor;
}
unsigned char getZephraVerMinor(void) {
    return latest().versionMinor;
}
unsigned char getZephraMode(void) {
    return latest().mode;
}

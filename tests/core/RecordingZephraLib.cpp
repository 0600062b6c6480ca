/*
 * Exports device functions that each append their own name to one shared list and answer from one
 * shared set of values or with a fixed reading. A test calls recordingReset before a run, may
 * change answers during it through recordingValues, and afterwards checks recordingCalls for what
 * was called and in which order.
 */
#define ZEPHRALIB_BUILD
#define RECORDING_ZEPHRALIB_BUILD
#include "RecordingZephraLib.h"
#include "ZephraLib.h"

namespace {
RecordingValues values;
std::vector<std::string> calls;

template <typename T> T record(const char* name, T result) {
    calls.emplace_back(name);
    return result;
}
} // namespace

void recordingReset(const RecordingValues& newValues) {
    values = newValues;
    calls.clear();
}
// A live reference: writing to it changes the next answer and leaves the recorded calls in place.
RecordingValues& recordingValues() {
    return values;
}
const std::vector<std::string>& recordingCalls() {
    return calls;
}

bool ZephraOpenDevice(void) {
    return record("ZephraOpenDevice", values.openResult);
}
void ZephraCloseDevice(void) {
    // Recorded before the hook runs, so the hook already finds this call at the end of the list.
    calls.emplace_back("ZephraCloseDevice");
    if (values.onClose != nullptr)
        values.onClose();
}
bool isZephraConnected(void) {
    return record("isZephraConnected", values.connected);
}
float getZephraVIN(void) {
    return record("getZephraVIN", values.vin);
}
float getZephraVIgnition(void) {
    return record("getZephraVIgnition", 0.5f);
}
float getZephraV3(void) {
    return record("getZephraV3", 3.3f);
}
float getZephraV5(void) {
    return record("getZephraV5", 5.0f);
}
float getZephraV12(void) {
    return record("getZephraV12", 12.0f);
}
signed char getZephraTemperature(void) {
    return record("getZephraTemperature", static_cast<signed char>(25));
}
unsigned char getZephraVerMajor(void) {
    return record("getZephraVerMajor", values.versionMajor);
}
unsigned char getZephraVerMinor(void) {
    return record("getZephraVerMinor", values.versionMinor);
}
unsigned char getZephraMode(void) {
    return record("getZephraMode", values.mode);
}

#pragma once

// A ZephraLib.dll for tests of the tray monitor's windows in the test's own
// process: it exports the twelve functions, answers with values the test
// sets and records every call in order.
#include <string>
#include <vector>

#if defined(RECORDING_ZEPHRALIB_BUILD)
#define RECORDING_API __declspec(dllexport)
#else
#define RECORDING_API __declspec(dllimport)
#endif

struct RecordingValues {
    bool openResult = false;
    bool connected = false;
    float vin = 0.0f;
    unsigned char versionMajor = 0;
    unsigned char versionMinor = 0;
    unsigned char mode = 0;
    // Called inside ZephraCloseDevice, so a test can look at the program's
    // state at that moment.
    void (*onClose)() = nullptr;
};

// Clears the calls and sets the answers.
RECORDING_API void recordingReset(const RecordingValues& values);
RECORDING_API RecordingValues& recordingValues();
// The names of the functions called since the last reset, in order.
RECORDING_API const std::vector<std::string>& recordingCalls();

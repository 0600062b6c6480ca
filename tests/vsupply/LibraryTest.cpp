// The shipped ZephraLib.dll on Windows' own HID stack (Wine's), against the
// virtual supply: its values, a pulled cable, a re-plug, and many of them.
#include "VSupplyFixture.h"

#include "StatusReading.h"
#include "WindowDriver.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
// The shipped library, loaded from where the build puts it, as the tray
// monitor binds it: by name, twelve functions without arguments.
struct ShippedLibrary {
    HMODULE module = nullptr;
    bool (*open)() = nullptr;
    void (*close)() = nullptr;
    bool (*connected)() = nullptr;
    float (*vin)() = nullptr;
    float (*ignition)() = nullptr;
    float (*v3)() = nullptr;
    float (*v5)() = nullptr;
    float (*v12)() = nullptr;
    signed char (*temperature)() = nullptr;
    unsigned char (*major)() = nullptr;
    unsigned char (*minor)() = nullptr;
    unsigned char (*mode)() = nullptr;

    template <typename F> void bind(F& function, const char* name) {
        function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
        ASSERT_NE(reinterpret_cast<void*>(function), nullptr) << name;
    }
    void load() {
        module = LoadLibraryA(windriver::besideThisProgram(ZEPHRA_LIB_RELATIVE_PATH).c_str());
        ASSERT_NE(module, nullptr);
        bind(open, "ZephraOpenDevice");
        bind(close, "ZephraCloseDevice");
        bind(connected, "isZephraConnected");
        bind(vin, "getZephraVIN");
        bind(ignition, "getZephraVIgnition");
        bind(v3, "getZephraV3");
        bind(v5, "getZephraV5");
        bind(v12, "getZephraV12");
        bind(temperature, "getZephraTemperature");
        bind(major, "getZephraVerMajor");
        bind(minor, "getZephraVerMinor");
        bind(mode, "getZephraMode");
    }
    bool allZero() const {
        return vin() == 0 && ignition() == 0 && v3() == 0 && v5() == 0 && v12() == 0 &&
               temperature() == 0;
    }
    // The six values equal the decoding of this status report.
    bool shows(const SimSupply::Report& status) const {
        if (status.size() < 24)
            return false;
        const StatusReading r = decodeStatus(status.data(), 24);
        return r.valid && vin() == r.inputVoltage && ignition() == r.ignitionVoltage &&
               v3() == r.rail3V3 && v5() == r.rail5V && v12() == r.rail12V &&
               temperature() == r.temperature;
    }
};

template <typename Condition> bool within(std::chrono::milliseconds limit, Condition condition) {
    const auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        Sleep(5);
    }
    return true;
}

// How many handles this process holds. The system hands out the lowest free
// slot (and Wine's process handle count is always 0), so enough probe handles
// fill every free slot below the highest one in use and then go above it: the
// slots up to the highest probe, less the probes, are the handles held. One
// probe alone gives the lowest free slot, which moves with where handles were
// closed, not only with how many are open.
size_t handlesHeld() {
    constexpr size_t probes = 256;
    std::vector<HANDLE> made;
    made.reserve(probes);
    uintptr_t highest = 0;
    for (size_t i = 0; i < probes; ++i) {
        made.push_back(CreateEventA(nullptr, TRUE, FALSE, nullptr));
        highest = std::max(highest, reinterpret_cast<uintptr_t>(made.back()));
    }
    for (HANDLE probe : made)
        CloseHandle(probe);
    return highest / 4 - probes; // handle values are multiples of 4 from 4
}

// zephra-vsupply.exe with these arguments, run to its end or left running.
struct ToolRun {
    PROCESS_INFORMATION process{};
    bool start(const std::string& arguments) {
        const std::string tool = windriver::besideThisProgram(ZEPHRA_VSUPPLY_TOOL_RELATIVE_PATH);
        std::string command = "\"" + tool + "\" " + arguments;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        return CreateProcessA(tool.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                              nullptr, &startup, &process) != FALSE;
    }
    bool finish(DWORD timeoutMs) {
        const bool ended = WaitForSingleObject(process.hProcess, timeoutMs) == WAIT_OBJECT_0;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        return ended;
    }
};

class ShippedLibraryOnHid : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(lib.load()); }
    void TearDown() override {
        if (lib.close != nullptr)
            lib.close();
    }
    ShippedLibrary lib;
};
} // namespace

TEST_F(ShippedLibraryOnHid, ReadsTheSupplyLosesItWhenPulledAndFindsItAgain) {
    plugSupply();
    ASSERT_TRUE(lib.open());
    ASSERT_TRUE(within(2s, [&] { return lib.connected(); }));
    EXPECT_TRUE(within(3s, [&] { return lib.shows(virtualSupply().lastStatus()); }));
    EXPECT_EQ(lib.major(), 2);
    EXPECT_EQ(lib.minor(), 1);
    EXPECT_EQ(lib.mode(), 3);

    // Pulled: not connected within three seconds, and every value zero.
    const auto pulled = Clock::now();
    virtualSupply().unplug();
    ASSERT_TRUE(within(4s, [&] { return !lib.connected(); }));
    const auto lost = Clock::now() - pulled;
    EXPECT_LE(lost, 3s);
    EXPECT_TRUE(lib.allZero());

    // Plugged in again: found by the next search (every two seconds) and
    // connected with the first report after it.
    const auto replugged = Clock::now();
    plugSupply();
    ASSERT_TRUE(within(4s, [&] { return lib.connected(); }));
    const auto found = Clock::now() - replugged;
    EXPECT_LE(found, 2s + 500ms + 500ms);
    EXPECT_TRUE(within(3s, [&] { return lib.shows(virtualSupply().lastStatus()); }));
    std::printf(
        "pulled to not connected: %lld ms; re-plugged to connected: %lld ms\n",
        static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(lost).count()),
        static_cast<long long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(found).count()));
}

// Pull and re-plug many times: each time the library notices both, and it
// keeps no handle or thread of the supplies that went. The supply is served
// by zephra-vsupply.exe in a process of its own, so that only the library's
// handles are counted here.
TEST_F(ShippedLibraryOnHid, HundredPullsAndReplugsLeakNothing) {
    virtualSupply().unplug(std::chrono::milliseconds(0));
    ToolRun served;
    auto plugByTool = [&] {
        ASSERT_TRUE(served.start("plug"));
        ASSERT_TRUE(within(6s, [&] { return lib.connected(); }));
    };
    auto pullByTool = [&] {
        ToolRun pull;
        ASSERT_TRUE(pull.start("unplug"));
        ASSERT_TRUE(pull.finish(15000));
        ASSERT_TRUE(served.finish(15000));
        ASSERT_TRUE(within(4s, [&] { return !lib.connected(); }));
    };
    ASSERT_TRUE(served.start("plug"));
    Sleep(1500);
    ASSERT_TRUE(lib.open() || within(4s, [&] { return lib.connected(); }));
    ASSERT_TRUE(within(6s, [&] { return lib.connected(); }));
    // One cycle first, so that what the system caches on the first removal
    // is counted before the start.
    ASSERT_NO_FATAL_FAILURE(pullByTool());
    ASSERT_NO_FATAL_FAILURE(plugByTool());
    const size_t handlesBefore = handlesHeld();
    const int threadsBefore = windriver::threadsOfThisProcess();

    constexpr int cycles = 100;
    for (int i = 0; i < cycles; ++i) {
        SCOPED_TRACE(i);
        ASSERT_NO_FATAL_FAILURE(pullByTool());
        ASSERT_NO_FATAL_FAILURE(plugByTool());
    }
    const size_t handlesAfter = handlesHeld();
    const int threadsAfter = windriver::threadsOfThisProcess();
    std::printf("%d cycles: handles held %zu -> %zu, threads %d -> %d\n", cycles, handlesBefore,
                handlesAfter, threadsBefore, threadsAfter);
    EXPECT_EQ(threadsAfter, threadsBefore);
    EXPECT_LE(handlesAfter, handlesBefore);
    ASSERT_NO_FATAL_FAILURE(pullByTool());
}

// ZephraLib.dll as the tray monitor binds it, built on the simulated supply.
// The demo bus holds one supply (firmware 2.1, mode 3) that this test's
// environment unplugs 2.5 s after the library first looks for it.
#include "ZephraLib.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {
template <typename Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit) {
    auto deadline = Clock::now() + limit;
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(5ms);
    }
    return true;
}
} // namespace

TEST(ZephraLibDll, ExportsTheTwelveFunctionsByName) {
    HMODULE library = GetModuleHandleA("ZephraLib.dll");
    ASSERT_NE(library, nullptr);
    for (const char* name :
         {"ZephraOpenDevice", "ZephraCloseDevice", "isZephraConnected", "getZephraVIN",
          "getZephraVIgnition", "getZephraV3", "getZephraV5", "getZephraV12",
          "getZephraTemperature", "getZephraVerMajor", "getZephraVerMinor", "getZephraMode"})
        EXPECT_NE(reinterpret_cast<void*>(GetProcAddress(library, name)), nullptr) << name;
}

TEST(ZephraLibDll, OpenReadAndLoseTheSupply) {
    EXPECT_FALSE(isZephraConnected());
    EXPECT_EQ(getZephraVIN(), 0.0f);
    EXPECT_EQ(getZephraVerMajor(), 0);

    auto opened = Clock::now();
    ASSERT_TRUE(ZephraOpenDevice());
    ASSERT_TRUE(eventually([] { return isZephraConnected(); }, 2s));
    ASSERT_TRUE(eventually([] { return getZephraVerMajor() == 2; }, 1s));
    EXPECT_EQ(getZephraVerMinor(), 1);
    EXPECT_EQ(getZephraMode(), 3);
    EXPECT_GT(getZephraVIN(), 11.5f);
    EXPECT_LT(getZephraVIN(), 15.0f);
    EXPECT_LT(getZephraVIgnition(), getZephraVIN());
    EXPECT_NEAR(getZephraV3(), 3.3f, 0.2f);
    EXPECT_NEAR(getZephraV5(), 5.0f, 0.25f);
    EXPECT_NEAR(getZephraV12(), 12.0f, 0.5f);
    EXPECT_GT(getZephraTemperature(), 20);
    EXPECT_LT(getZephraTemperature(), 60);

    // Every getter answers at once while the worker talks to the supply.
    std::vector<Clock::duration> calls;
    while (Clock::now() - opened < 2s) {
        auto before = Clock::now();
        isZephraConnected();
        getZephraVIN();
        getZephraVIgnition();
        getZephraV3();
        getZephraV5();
        getZephraV12();
        getZephraTemperature();
        calls.push_back(Clock::now() - before);
    }
    std::sort(calls.begin(), calls.end());
    EXPECT_LT(calls[calls.size() * 999 / 1000], 1ms);

    // The supply goes 2.5 s after the first search.
    auto removal = opened + 2500ms;
    ASSERT_TRUE(eventually([] { return !isZephraConnected(); }, 6s));
    EXPECT_LT(Clock::now() - removal, 3s);
    EXPECT_EQ(getZephraVIN(), 0.0f);

    ZephraCloseDevice();
    EXPECT_FALSE(isZephraConnected());
}

// Run as lib_dll_close_test, on a supply whose writes never complete
// (ZEPHRA_SIM_STALL_WRITES=1): the tray monitor's Exit must still end.
TEST(ZephraLibDllStalled, CloseReturnsWhileTheSupplyTakesNoRequests) {
    if (std::getenv("ZEPHRA_SIM_STALL_WRITES") == nullptr)
        GTEST_SKIP() << "needs ZEPHRA_SIM_STALL_WRITES=1";
    ASSERT_TRUE(ZephraOpenDevice()); // the worker's first request now hangs
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(isZephraConnected());
    auto start = Clock::now();
    ZephraCloseDevice();
    EXPECT_LT(Clock::now() - start, 6s);
}

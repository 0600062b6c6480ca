#include "SimFactoryParams.h"

#include <cmath>

namespace {
using S = SimScale;

constexpr SimFactoryParam factoryParams[] = {
    {0, 1, S::input, 10.0},  // ignition high limit
    {1, 1, S::input, 8.0},   // ignition low limit
    {2, 1, S::raw, 5},       // ignition debounce, 10 ms units
    {3, 1, S::raw, 3},       // delay before startup, s
    {4, 1, S::input, 11.24}, // startup zone
    {5, 1, S::input, 7.02},  // running zone
    {6, 1, S::input, 11.24}, // stopping zone
    {7, 1, S::input, 29.86}, // high shutdown
    {8, 1, S::rail12, 13.2}, // 12 V max
    {9, 1, S::rail12, 10.8}, // 12 V min
    {10, 1, S::rail5, 5.5},  // 5 V max
    {11, 1, S::rail5, 4.5},  // 5 V min
    {12, 1, S::rail3, 3.6},  // 3.3 V max
    {13, 1, S::rail3, 3.0},  // 3.3 V min
    {14, 1, S::raw, 100},    // 12 V startup time, ms
    {15, 1, S::raw, 50},     // 3.3 V startup time, ms
    {16, 2, S::raw, 50},     // power switch push-down, 10 ms units
    {18, 1, S::raw, 3},      // on retries
    {19, 1, S::raw, 5},      // delay between on retries, s
    {20, 1, S::raw, 3},      // off retries
    {21, 1, S::raw, 5},      // delay between off retries, s
    {22, 1, S::raw, 60},     // emergency 5VSB off, s
    {23, 1, S::raw, 60},     // emergency rails off, s
    {24, 1, S::raw, 20},     // PS ON 0 threshold, 10 ms units
    {25, 1, S::raw, 20},     // PS ON 1 threshold, 10 ms units
    {26, 2, S::raw, 300},    // thump timeout, 10 ms units
    {28, 1, S::raw, 85},     // maximum temperature, degrees
    {29, 1, S::raw, 0xEC},   // minimum temperature, -20 degrees
    {30, 1, S::raw, 0},      // emergency off mode
    {31, 1, S::raw, 50},     // 5VSB to power switch delay, 10 ms units
    // Off-delay and hard-off per mode, seconds; 65535 is never.
    {32, 2, S::raw, 0},
    {34, 2, S::raw, 0},
    {36, 2, S::raw, 5},
    {38, 2, S::raw, 60},
    {40, 2, S::raw, 60},
    {42, 2, S::raw, 3600},
    {44, 2, S::raw, 3600},
    {46, 2, S::raw, 7200},
    {48, 2, S::raw, 900},
    {50, 2, S::raw, 3600},
    {52, 2, S::raw, 1800},
    {54, 2, S::raw, 7200},
    {56, 2, S::raw, 7200},
    {58, 2, S::raw, 14400},
    {60, 2, S::raw, 65535},
    {62, 2, S::raw, 65535},
};
} // namespace

double simScaleFactor(SimScale scale, uint8_t firmware) {
    const bool second = (firmware >> 4) >= 2;
    switch (scale) {
    case SimScale::input:
        return second ? 0.1552 : 0.1123;
    case SimScale::rail12:
        return second ? 0.1165 : 0.0766;
    case SimScale::rail5:
        return second ? 0.0389 : 0.0375;
    case SimScale::rail3:
        return second ? 0.0195 : 0.0188;
    case SimScale::raw:
        break;
    }
    return 1.0;
}

std::array<uint8_t, 256> simFactoryStore(uint8_t firmware) {
    std::array<uint8_t, 256> store;
    store.fill(0xFF);
    for (const SimFactoryParam& p : factoryParams) {
        double raw = p.value / simScaleFactor(p.scale, firmware);
        long value = std::lround(raw);
        long limit = p.size == 2 ? 0xFFFF : 0xFF;
        value = value < 0 ? 0 : (value > limit ? limit : value);
        if (p.size == 2) {
            store[p.index] = static_cast<uint8_t>(value >> 8);
            store[p.index + 1] = static_cast<uint8_t>(value & 0xFF);
        } else {
            store[p.index] = static_cast<uint8_t>(value);
        }
    }
    return store;
}

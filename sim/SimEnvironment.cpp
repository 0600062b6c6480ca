// The demo's bus: one supply as the programs expect it, adjustable from the
// environment so that a test harness can drive a running demo program.
#include "SimBus.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {
// The variable as a number (decimal, or hexadecimal with 0x), or `fallback`.
long numberFromEnvironment(const char* name, long fallback) {
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return fallback;
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    return end != text && *end == '\0' ? value : fallback;
}

constexpr long maxSupplies = 8;

// "SECONDS:INPUT:IGNITION,..." in volts, e.g. "0:13:13,3:13:0.5,6:7:0.5";
// anything else gives no script (and says so).
std::vector<SimVoltagePoint> voltageScriptFromEnvironment(const char* name) {
    std::vector<SimVoltagePoint> script;
    const char* text = std::getenv(name);
    if (text == nullptr || *text == '\0')
        return script;
    const char* p = text;
    while (*p != '\0') {
        SimVoltagePoint point;
        char* end = nullptr;
        point.atSeconds = std::strtod(p, &end);
        bool ok = end != p && *end == ':';
        if (ok) {
            p = end + 1;
            point.inputVolts = std::strtod(p, &end);
            ok = end != p && *end == ':';
        }
        if (ok) {
            p = end + 1;
            point.ignitionVolts = std::strtod(p, &end);
            ok = end != p && (*end == ',' || *end == '\0');
        }
        if (!ok || (!script.empty() && point.atSeconds < script.back().atSeconds)) {
            std::fprintf(stderr, "%s: expected SECONDS:INPUT:IGNITION,... in time order\n", name);
            return {};
        }
        script.push_back(point);
        p = *end == ',' ? end + 1 : end;
    }
    return script;
}
} // namespace

void SimBus::configureForDemo() {
    SimSupplyConfig config;
    config.firmware = static_cast<uint8_t>(numberFromEnvironment("ZEPHRA_SIM_FIRMWARE", 0x21));
    config.productId = static_cast<uint16_t>(numberFromEnvironment("ZEPHRA_SIM_PID", 0x0002));
    config.removeAfterMs =
        static_cast<int>(numberFromEnvironment("ZEPHRA_SIM_REMOVE_AFTER_MS", -1));
    config.historyIntervalMs =
        static_cast<uint32_t>(numberFromEnvironment("ZEPHRA_SIM_HISTORY_MS", 5000));
    const long replyDelay = numberFromEnvironment("ZEPHRA_SIM_REPLY_DELAY_MS", 2);
    config.replyDelayMs = static_cast<uint32_t>(replyDelay < 0 ? 2 : replyDelay);
    config.stallWrites = numberFromEnvironment("ZEPHRA_SIM_STALL_WRITES", 0) != 0;
    config.voltageScript = voltageScriptFromEnvironment("ZEPHRA_SIM_VOLTAGES");
    long supplies = numberFromEnvironment("ZEPHRA_SIM_SUPPLIES", 1);
    supplies = supplies < 0 ? 0 : (supplies > maxSupplies ? maxSupplies : supplies);
    if (const char* log = std::getenv("ZEPHRA_SIM_WIRELOG"))
        setWireLogFile(log);
    for (long i = 0; i < supplies; ++i) {
        // The first supply keeps its parameters across runs in this file.
        const char* store = std::getenv("ZEPHRA_SIM_STORE");
        config.storeFile = i == 0 && store != nullptr ? store : "";
        addSupply(config);
    }
}

#pragma once

#include "CliRun.h"
#include "SimBus.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

// A file's bytes, as the commands wrote them or as a test gives them.
inline void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Runs zephractl in process on the simulated bus. Every test starts on an
// empty bus and must leave no file open on it.
class CliTest : public ::testing::Test {
protected:
    void SetUp() override { bus.reset(); }
    void TearDown() override {
        EXPECT_EQ(bus.openFiles(), 0u);
        bus.reset();
    }

    CliRun run(const std::vector<std::string>& arguments, const std::string& input = "",
               bool terminal = false) {
        return runZephractl(arguments, input, terminal);
    }

    // A supply that only answers: no status history in between.
    int addSupply(uint8_t firmware = 0x21) {
        SimSupplyConfig config;
        config.historyIntervalMs = 0;
        config.firmware = firmware;
        return bus.addSupply(config);
    }

    // The host's parameter writes on the wire so far.
    size_t parameterWrites() {
        size_t count = 0;
        for (const SimWireRecord& record : bus.wireLog())
            if (record.toDevice && record.bytes[0] == 0xA4 && record.bytes[1] == 0xA0)
                ++count;
        return count;
    }

    SimBus& bus = SimBus::instance();
};

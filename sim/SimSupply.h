#pragma once

#include "SimConfig.h"

#include <array>
#include <cstdint>
#include <vector>

// The supply's protocol side: what it answers to each output report, its
// parameter memory and its moving measurements. Not thread-safe; the bus
// serialises all calls.
class SimSupply {
public:
    using Report = std::vector<uint8_t>;

    explicit SimSupply(const SimSupplyConfig& config);

    // One output report from the host; the reports it answers with.
    std::vector<Report> receive(const uint8_t* report, size_t length, double seconds);
    // The status report at `seconds` after the supply was plugged in.
    Report statusReport(double seconds) const;
    // The next status-history report; one new entry each time.
    Report historyReport(double seconds);

    uint16_t parameter(uint8_t index, uint8_t size) const;
    void setParameter(uint8_t index, uint8_t size, uint16_t value);
    void resetToFactory();

private:
    Report blankReport(uint8_t kind) const;
    void loadStore();
    void saveStore() const;

    SimSupplyConfig config_;
    std::array<uint8_t, 256> store_;
    std::array<uint8_t, 22> history_{};
    int historyPosition_ = 1; // byte position of the newest entry, 2 to 23
};

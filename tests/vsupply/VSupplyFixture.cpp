/*
 * Holds the one virtual supply of the test process and the paths of the programs under test,
 * resolved beside the test program.
 */
#include "VSupplyFixture.h"

#include "WindowDriver.h"

#include <gtest/gtest.h>

VirtualSupply& virtualSupply() {
    // Built on the first call; later calls return the same supply.
    static VirtualSupply supply([] {
        const std::string inf = windriver::besideThisProgram(ZEPHRA_VSUPPLY_INF_RELATIVE_PATH);
        return std::wstring(inf.begin(), inf.end());
    }());
    return supply;
}

void plugSupply(const SimSupplyConfig& config) {
    std::string error;
    ASSERT_TRUE(virtualSupply().plug(config, error)) << error;
}

std::string shippedProgrammer() {
    return windriver::besideThisProgram(ZEPHRA_SHIPPED_RELATIVE_PATH);
}

std::string shippedTrayMonitor() {
    return windriver::besideThisProgram(ZEPHRA_TRAY_RELATIVE_PATH);
}

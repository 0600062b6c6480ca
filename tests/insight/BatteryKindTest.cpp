#include "BatteryKind.h"

#include <gtest/gtest.h>

namespace {
TEST(BatteryKind, NamedInAnyCaseAndNothingElse) {
    EXPECT_EQ(batteryKindNamed("lead-acid"), BatteryKind::leadAcid);
    EXPECT_EQ(batteryKindNamed("AGM"), BatteryKind::agm);
    EXPECT_EQ(batteryKindNamed("LiFePO4"), BatteryKind::lifepo4);
    for (const char* refused : {"", "lead", "agm ", "lifepo", "lithium"})
        EXPECT_FALSE(batteryKindNamed(refused)) << refused;
    for (BatteryKind kind : {BatteryKind::leadAcid, BatteryKind::agm, BatteryKind::lifepo4})
        EXPECT_EQ(batteryKindNamed(batteryKindName(kind)), kind);
}
} // namespace

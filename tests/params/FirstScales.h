#pragma once

#include "ParamTable.h"

#include <gtest/gtest.h>

// Every test starts and ends with the first scale set, whatever it switched to.
class FirstScales : public ::testing::Test {
protected:
    void SetUp() override { restoreFirstScales(); }
    void TearDown() override { restoreFirstScales(); }
};

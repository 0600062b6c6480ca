#pragma once

#include "VirtualSupply.h"

#include <string>

// The virtual supply the tests of this folder plug in and pull, one per test
// process, and the shipped programs they run against it.
VirtualSupply& virtualSupply();
// Plugs a supply with this configuration in; fails the test when it cannot.
void plugSupply(const SimSupplyConfig& config = {});

std::string shippedProgrammer();
std::string shippedTrayMonitor();

#pragma once

#include "HIDSupplies.h"

#include <string>
#include <vector>

// Which of the supplies present a monitor opens.
struct SupplyChoice {
    // The supply at this path. Empty: the only supply present.
    std::string device;
    // With no device: the only supply of the first product id (in search
    // order) that has exactly one, as the discovery code's find() answers
    // when asked product id by product id. Two supplies of different product
    // ids then do not stand in each other's way.
    bool onePerProductId = false;
};

enum class SearchOutcome {
    chosen,
    none,    // nothing present, or not the chosen device
    several, // more than one, and nothing says which
};

struct SupplySearch {
    SearchOutcome outcome = SearchOutcome::none;
    SupplyInfo chosen; // set when chosen
};

// Applies the choice to the supplies present, as findSupplies lists them.
SupplySearch chooseSupply(const std::vector<SupplyInfo>& present, const SupplyChoice& choice);

/*
 * Picks at most one supply from the list by a single rule: a given device path comes first, then
 * one supply per product id if asked for, otherwise the only supply present. When the rule picks
 * nothing, the outcome says why.
 */
#include "SupplyChoice.h"

#include <algorithm>

SupplySearch chooseSupply(const std::vector<SupplyInfo>& present, const SupplyChoice& choice) {
    SupplySearch search;
    if (!choice.device.empty()) {
        for (const SupplyInfo& supply : present) {
            if (supply.path == choice.device) {
                search.outcome = SearchOutcome::chosen;
                search.chosen = supply;
                return search;
            }
        }
        // The outcome is still none here, even with other supplies present: an unmatched path
        // never falls back to another supply.
        return search;
    }
    if (choice.onePerProductId) {
        for (uint16_t productId : supplyProductIds) {
            const auto ofThisId = [productId](const SupplyInfo& supply) {
                return supply.productId == productId;
            };
            // With two supplies of the first id and one of the second, the first id counts 2 and
            // is passed over, and the second id's supply is chosen.
            if (std::count_if(present.begin(), present.end(), ofThisId) == 1) {
                search.outcome = SearchOutcome::chosen;
                search.chosen = *std::find_if(present.begin(), present.end(), ofThisId);
                return search;
            }
        }
    } else if (present.size() == 1) {
        search.outcome = SearchOutcome::chosen;
        search.chosen = present.front();
        return search;
    }
    search.outcome = present.empty() ? SearchOutcome::none : SearchOutcome::several;
    return search;
}

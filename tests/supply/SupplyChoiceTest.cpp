// Which supply a monitor opens, of those present.
#include "SupplyChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
// Only the path and the two ids are filled in. The path is what a choice names and what the test
// compares, and the product id is what the per-id search goes by.
SupplyInfo at(const std::string& path, uint16_t productId) {
    SupplyInfo supply;
    supply.path = path;
    supply.vendorId = supplyVendorId;
    supply.productId = productId;
    return supply;
}
} // namespace

TEST(SupplyChoice, TakesTheSupplyTheChoiceNamesOrSaysWhyNone) {
    // a and b share one product id and c alone has the other, so a case can make either id unique,
    // doubled or absent.
    const SupplyInfo a = at("a", 0x0002), b = at("b", 0x0002), c = at("c", 0xD001);
    struct Case {
        const char* what;
        std::vector<SupplyInfo> present;
        SupplyChoice choice;
        SearchOutcome outcome;
        // Empty unless the outcome is chosen, so the path comparison also checks that a search
        // ending in none or several hands back no supply.
        const char* chosen;
    };
    // Worked through for {a, b, c} by product id: 0x0002 matches both a and b and settles nothing,
    // then 0xD001 matches c alone, so c is chosen. With {a, b} no id is unique and the outcome is
    // several. For {c, a} the order of the ids decides, not the order of the list. A named path
    // that is absent gives none, even when other supplies are present.
    const Case cases[] = {
        {"nothing present", {}, {}, SearchOutcome::none, ""},
        {"the only one", {c}, {}, SearchOutcome::chosen, "c"},
        {"two, nothing says which", {a, c}, {}, SearchOutcome::several, ""},
        {"the named one among several", {a, b, c}, {"b", false}, SearchOutcome::chosen, "b"},
        {"the named one is not there", {a, c}, {"x", false}, SearchOutcome::none, ""},
        {"the named one, nothing present", {}, {"x", false}, SearchOutcome::none, ""},
        // As the discovery code's find() asked for 0x0002, then for 0xD001.
        {"per product id: the first id wins", {c, a}, {"", true}, SearchOutcome::chosen, "a"},
        {"per product id: two of the first id, one of the second",
         {a, b, c},
         {"", true},
         SearchOutcome::chosen,
         "c"},
        {"per product id: two of the only id", {a, b}, {"", true}, SearchOutcome::several, ""},
        {"per product id: nothing present", {}, {"", true}, SearchOutcome::none, ""},
        {"a named device goes before the product ids",
         {a, c},
         {"c", true},
         SearchOutcome::chosen,
         "c"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const SupplySearch search = chooseSupply(test.present, test.choice);
        EXPECT_EQ(search.outcome, test.outcome);
        EXPECT_EQ(search.chosen.path, test.chosen);
    }
}

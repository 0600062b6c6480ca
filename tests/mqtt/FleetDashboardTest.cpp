// docs/grafana/zephra-dashboard.json: loads as JSON, and every metric its
// queries name is one that /metrics serves.
#include "ReadingDocuments.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <regex>
#include <set>

TEST(FleetDashboard, LoadsAndAsksOnlyForServedMetrics) {
    std::ifstream file(ZEPHRA_DASHBOARD_PATH);
    ASSERT_TRUE(file) << ZEPHRA_DASHBOARD_PATH;
    const nlohmann::json dashboard = nlohmann::json::parse(file, nullptr, false);
    ASSERT_FALSE(dashboard.is_discarded()) << "not JSON";
    ASSERT_TRUE(dashboard["panels"].is_array());
    EXPECT_FALSE(dashboard.value("title", "").empty());

    LiveSample sample;
    sample.sequence = 1;
    sample.connected = true;
    const std::string metrics = metricsText(sample, 1);
    const std::regex metricName("zephra_[a-z0-9_]+");
    std::set<std::string> served;
    for (std::sregex_iterator it(metrics.begin(), metrics.end(), metricName), end; it != end; ++it)
        served.insert(it->str());

    std::set<std::string> asked;
    for (const auto& panel : dashboard["panels"]) {
        ASSERT_TRUE(panel.contains("gridPos")) << panel.dump();
        for (const auto& target : panel["targets"]) {
            const std::string expr = target["expr"].get<std::string>();
            for (std::sregex_iterator it(expr.begin(), expr.end(), metricName), end; it != end;
                 ++it) {
                EXPECT_EQ(served.count(it->str()), 1u) << it->str() << " in " << expr;
                asked.insert(it->str());
            }
        }
    }
    for (const char* shown : {"zephra_up", "zephra_input_volts", "zephra_ignition_volts",
                              "zephra_rail_volts", "zephra_temperature_celsius"})
        EXPECT_EQ(asked.count(shown), 1u) << shown;
}

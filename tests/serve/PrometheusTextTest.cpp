#include "PrometheusText.h"

#include <gtest/gtest.h>

// The checker must catch what a scraper refuses, or the /metrics tests prove nothing.
TEST(PrometheusText, AcceptsWellFormedText) {
    const auto parse =
        parsePrometheusText("# HELP a_volts Volts.\n# TYPE a_volts gauge\n"
                            "a_volts 12.34\n"
                            "# TYPE b counter\nb{x=\"1\",y=\"q\\\"\"} 5 1700000000000\n"
                            "# a comment\nc NaN\n");
    EXPECT_TRUE(parse.ok()) << (parse.errors.empty() ? "" : parse.errors.front());
    EXPECT_DOUBLE_EQ(parse.samples.at("a_volts"), 12.34);
    EXPECT_DOUBLE_EQ(parse.samples.at("b{x=\"1\",y=\"q\\\"\"}"), 5);
    EXPECT_EQ(parse.types.at("b"), "counter");
}

TEST(PrometheusText, RejectsBrokenText) {
    const char* broken[] = {
        "a 1",                                   // no final line feed
        "1a 1\n",                                // bad name
        "a{x=1} 1\n",                            // unquoted label value
        "a{x=\"1\",x=\"2\"} 1\n",                // repeated label
        "a one\n",                               // bad value
        "a 1 12.5\n",                            // bad timestamp
        "# TYPE a gauge\n# TYPE a gauge\na 1\n", // second TYPE
        "# TYPE a gauges\na 1\n",                // unknown type
        "a 1\n# TYPE a gauge\n",                 // TYPE after samples
        "a 1\nb 2\na{x=\"y\"} 3\n",              // family split
        "a 1\na 2\n",                            // repeated series
        "a{x=\"\\q\"} 1\n",                      // bad escape
    };
    for (const char* text : broken)
        EXPECT_FALSE(parsePrometheusText(text).ok()) << text;
}

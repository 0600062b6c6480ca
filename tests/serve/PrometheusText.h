#pragma once

#include <map>
#include <string>
#include <vector>

// A checker of the Prometheus text exposition format (version 0.0.4), for
// the tests of /metrics: the rules a scraper applies, and the samples read.
struct PrometheusParse {
    std::vector<std::string> errors;          // "line 3: ..." for each broken rule
    std::map<std::string, double> samples;    // "name{a=\"x\"}" (labels as written) -> value
    std::map<std::string, std::string> types; // family -> counter, gauge, ...
    bool ok() const { return errors.empty(); }
};

PrometheusParse parsePrometheusText(const std::string& text);

/*
 * Replaces the real settings in tests: a written value is returned by later reads.
 */
#pragma once

#include "ProfileStore.h"

#include <map>
#include <string>
#include <vector>

// Settings kept in memory, with every read and write recorded in order.
class FakeProfileStore : public ProfileStore {
public:
    int readInt(const char* key, int defaultValue) override {
        reads.push_back(key);
        // find adds no entry for a missing key, so tests can count keys to see what was really
        // saved.
        auto found = values.find(key);
        return found == values.end() ? defaultValue : found->second;
    }
    void writeInt(const char* key, int value) override {
        writes.emplace_back(key, value);
        values[key] = value;
    }

    std::map<std::string, int> values;
    std::vector<std::string> reads;
    std::vector<std::pair<std::string, int>> writes;
};

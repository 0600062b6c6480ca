#pragma once

#include <span>

// The tray icon keeps its last drawn images in a small cache keyed by the
// exact voltage. This is the choice of the entry for a new value.
constexpr int voltageCacheSize = 10;

struct VoltageCacheChoice {
    int entry; // the entry to show (hit) or to draw into (miss)
    bool hit;  // the entry already holds an image for exactly this value
};

// keys and filled describe the entries in order; an entry that is not filled
// is empty whatever its key. A hit is the first filled entry whose key equals
// volts. Otherwise the first empty entry is chosen; with none, the first entry
// farthest from volts by | |volts| - |key| |; with no entry farther than 0,
// the first entry.
VoltageCacheChoice chooseVoltageCacheEntry(std::span<const float> keys,
                                           std::span<const bool> filled, float volts);

#pragma once

#include <string>

// libsodium, initialised once for the process (thread-safe). False when it
// cannot be (no source of randomness): nothing here hashes, draws or compares
// then.
bool sodiumReady();

// Overwrites the whole buffer of secret, also what lies beyond its end from
// earlier, longer contents, in a way the compiler keeps; then empties it.
void wipe(std::string& secret);

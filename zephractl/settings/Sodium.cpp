#include "Sodium.h"

#include <sodium.h>

bool sodiumReady() {
    static const bool ready = sodium_init() >= 0;
    return ready;
}

void wipe(std::string& secret) {
    // Within size() only the string's own bytes may be written.
    secret.resize(secret.capacity());
    if (!secret.empty())
        sodium_memzero(secret.data(), secret.size());
    secret.clear();
}

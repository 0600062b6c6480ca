#include "PasswordHash.h"
#include "PasswordRules.h"
#include "Sodium.h"

#include <sodium.h>

#include <algorithm>

namespace {
constexpr const char argon2idPrefix[] = "$argon2id$";
} // namespace

bool isArgon2idHash(const std::string& text) {
    return text.rfind(argon2idPrefix, 0) == 0 && text.size() < crypto_pwhash_STRBYTES &&
           std::all_of(text.begin(), text.end(), [](char c) { return c > ' ' && c < 0x7f; });
}

std::string hashPassword(const std::string& password) {
    if (!sodiumReady())
        return {};
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(
            text, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
            crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        return {};
    return text;
}

bool verifyPassword(const std::string& hash, const std::string& password) {
    if (!sodiumReady() || !isArgon2idHash(hash) || password.size() > passwordMaxBytes)
        return false;
    return crypto_pwhash_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

bool needsRehash(const std::string& hash) {
    if (!sodiumReady() || !isArgon2idHash(hash))
        return true;
    // 1: other limits; -1: not a hash of this algorithm.
    return crypto_pwhash_str_needs_rehash(hash.c_str(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                                          crypto_pwhash_MEMLIMIT_INTERACTIVE) != 0;
}

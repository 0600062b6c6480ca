#include "PasswordHash.h"
#include "Sodium.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <string>

namespace {

const std::string rightPassword = "correct horse battery";

// One hash at the real limits for the whole file: each costs ~0.1 s and 64 MiB.
const std::string& freshHash() {
    static const std::string hash = hashPassword(rightPassword);
    return hash;
}

// A hash as an older setting might have made it: the smallest limits.
std::string hashWithLimits(const std::string& password, int algorithm) {
    char text[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(text, password.data(), password.size(), crypto_pwhash_OPSLIMIT_MIN,
                              crypto_pwhash_MEMLIMIT_MIN, algorithm) != 0)
        return {};
    return text;
}

TEST(PasswordHash, IsArgon2idAtTheInteractiveLimits) {
    ASSERT_TRUE(sodiumReady());
    const std::string& hash = freshHash();
    EXPECT_EQ(hash.rfind("$argon2id$v=19$", 0), 0u) << hash;
    EXPECT_NE(hash.find("$m=65536,t=2,p=1$"), std::string::npos) << hash;
    EXPECT_TRUE(isArgon2idHash(hash));
    EXPECT_EQ(hash.find(rightPassword), std::string::npos);
}

TEST(PasswordHash, VerifiesTheRightPasswordAndNoOther) {
    EXPECT_TRUE(verifyPassword(freshHash(), rightPassword));
    EXPECT_FALSE(verifyPassword(freshHash(), "correct horse batterY"));
}

TEST(PasswordHash, AHashOfWeakerLimitsOrAnotherAlgorithmNeedsRehashing) {
    ASSERT_TRUE(sodiumReady());
    const std::string weak = hashWithLimits(rightPassword, crypto_pwhash_ALG_ARGON2ID13);
    ASSERT_FALSE(weak.empty());
    // Still a login (the caller then stores a fresh hash).
    EXPECT_TRUE(verifyPassword(weak, rightPassword));
    EXPECT_TRUE(needsRehash(weak));
    EXPECT_TRUE(needsRehash(hashWithLimits(rightPassword, crypto_pwhash_ALG_ARGON2I13)));
    EXPECT_TRUE(needsRehash("$argon2id$v=19$m=65536,t=2,p=1$garbage"));
    EXPECT_FALSE(needsRehash(freshHash()));
}

TEST(PasswordHash, WhatIsNotAnArgon2idHashNeverVerifies) {
    ASSERT_TRUE(sodiumReady());
    const std::string weak = hashWithLimits(rightPassword, crypto_pwhash_ALG_ARGON2ID13);
    const std::string argon2i = hashWithLimits(rightPassword, crypto_pwhash_ALG_ARGON2I13);
    for (const std::string& hash : {std::string(), rightPassword, argon2i, weak + "\n", " " + weak,
                                    weak + std::string(200, 'A')})
        EXPECT_FALSE(verifyPassword(hash, rightPassword)) << hash;
}

} // namespace

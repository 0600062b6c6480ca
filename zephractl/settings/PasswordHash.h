#pragma once

#include <string>

// The stored form of the settings page's password: Argon2id at libsodium's
// interactive limits ("$argon2id$v=19$m=65536,t=2,p=1$SALT$HASH"), with a
// random salt. Each hash and each check takes about 0.1 s and 64 MiB.

// The hash of password; empty when it cannot be made (libsodium not ready,
// out of memory).
std::string hashPassword(const std::string& password);

// True when password is the one hash was made of. False for anything that is
// not an Argon2id hash and for a password longer than a settable one.
bool verifyPassword(const std::string& hash, const std::string& password);

// True when hash was made with other limits or another algorithm than
// hashPassword's: after a successful verifyPassword the caller stores
// hashPassword(password) in its place.
bool needsRehash(const std::string& hash);

// True when text has the form of an Argon2id hash string (one line of
// printable characters, no longer than libsodium's hash strings).
bool isArgon2idHash(const std::string& text);

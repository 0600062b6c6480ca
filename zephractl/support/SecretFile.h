#pragma once

#include <string>

// Reads a file that holds a secret (a password, a user list). On failure error
// says why ("Permission denied") and, where the process may not read it, whose
// file it is and who asks, so that a service's owner knows what to change.
// warning is set (and the read still succeeds) when others may read the file.
bool readSecretFile(const std::string& path, std::string& content, std::string& error,
                    std::string& warning);

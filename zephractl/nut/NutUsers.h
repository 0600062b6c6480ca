#pragma once

#include "NutProtocol.h"

#include <string>
#include <vector>

// The users of --nut-users FILE: one a line, "NAME PASSWORD primary" or
// "NAME PASSWORD secondary"; blank lines and lines starting with # are skipped.
// False with the line and what is accepted in error.
bool parseNutUsers(const std::string& text, std::vector<NutUser>& users, std::string& error);
// Reads FILE as a file of secrets: error says why it cannot be read, and
// warning is set (the users still read) when every user may read it.
bool readNutUsersFile(const std::string& path, std::vector<NutUser>& users, std::string& error,
                      std::string& warning);

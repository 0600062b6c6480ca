#pragma once

#ifndef _WIN32
#include <sys/types.h>

#include <string>

// How messages about a file's access name its owner and mode: "zephra" (or
// "uid 1001" without an entry), "0640".
std::string userName(uid_t uid);
std::string modeText(mode_t mode);
#endif

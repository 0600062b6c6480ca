#pragma once

#include <cstddef>
#include <string>

// What a password of the settings page must be: UTF-8 text of at least
// passwordMinCharacters characters and at most passwordMaxBytes bytes,
// without control characters (a tab or an escape cannot be typed into the
// page's login field).
inline constexpr std::size_t passwordMinCharacters = 8;
inline constexpr std::size_t passwordMaxBytes = 1024;

// True when password may be set; otherwise error says why, never with the
// password or any of its characters.
bool acceptableNewPassword(const std::string& password, std::string& error);

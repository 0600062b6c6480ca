#pragma once

#include "HiddenLine.h"

#include <iosfwd>
#include <string>

// The new password of `zephractl passwd`, checked by acceptableNewPassword.
// Never taken from the command line or the environment.
//
// terminal: standard input is a terminal (then `in` is not read): asked
// twice on prompt with the echo off, and the two must match. Otherwise one
// line of `in` (a pipe, a file), without its '\n' or "\r\n".
// On failure error says why, never with what was typed, and password is
// empty; what was read is wiped.
bool readNewPassword(std::istream& in, bool terminal, std::ostream& prompt, std::string& password,
                     std::string& error);

// The terminal's way, on the given line reader.
bool readNewPasswordTwice(const ReadHiddenLine& readHidden, std::ostream& prompt,
                          std::string& password, std::string& error);

// The way of other input.
bool readNewPasswordLine(std::istream& in, std::string& password, std::string& error);

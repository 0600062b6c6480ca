#pragma once

#include <functional>
#include <string>

// Reads one line that the user types without it being shown. False with the
// reason in error (the end of input, a line too long, a terminal that cannot
// be set); line is then empty.
using ReadHiddenLine = std::function<bool(std::string& line, std::string& error)>;

// Reads a line of at most maxBytes from the terminal at fd with its echo
// turned off (the newline still shows). The terminal's settings are put back
// after the line, also when reading fails, and when SIGINT, SIGTERM, SIGHUP
// or SIGQUIT arrives while it waits: the signal then goes on to what was
// installed for it before (by default: the program ends, its terminal
// showing what is typed again). Input typed before the echo went off is
// dropped: it was shown. One reader at a time per process (the signal
// handlers share what they put back).
ReadHiddenLine hiddenTerminalLine(int fd, std::size_t maxBytes);

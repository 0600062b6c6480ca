#pragma once

#include <string>

// The supply's and the table's texts are Windows-1252; terminals, JSON and
// backup files take UTF-8.
std::string utf8FromWindows1252(const std::string& text);

#pragma once

#include <string>

// Writes content to path so that readers see the old file or the whole new
// one, never a part: a temporary file in the same folder, then a rename over
// path. On failure the old file is untouched, no temporary file is left, and
// error names what failed.
bool writeFileAtomically(const std::string& path, const std::string& content, std::string& error);

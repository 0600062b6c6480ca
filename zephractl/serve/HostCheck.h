#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which Host headers the server answers: an IP literal (v4, or v6 in
// brackets), "localhost", or a name given with --allow-host; each with or
// without a port. A page whose own name its DNS points at this server
// (DNS rebinding) sends that name, so it is refused.
bool hostAllowed(std::string_view host, const std::vector<std::string>& allowedNames);

// --allow-host NAME: a DNS name (letters, digits, '-', '.'); false with what is accepted.
bool parseAllowedHost(const std::string& text, std::string& name, std::string& error);

#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which Host headers the server answers: an IP literal (v4, or v6 in
// brackets), "localhost", or a name in allowedNames (this machine's own
// names and those given with --allow-host); each with or without a port. A
// page whose own name its DNS points at this server (DNS rebinding) sends
// that name, so it is refused.
bool hostAllowed(std::string_view host, const std::vector<std::string>& allowedNames);

// The names of this machine that are answered without --allow-host, in lower
// case: its host name, the host name's first label, LABEL.local (mDNS), and
// fullName (what the resolver gives for the host name, as `hostname -f`)
// when it is LABEL.DOMAIN. No page elsewhere can get these names pointed at
// this machine, so they cannot serve DNS rebinding.
std::vector<std::string> ownHostNames(std::string_view hostName, std::string_view fullName);
// The same for the machine this runs on.
std::vector<std::string> thisMachinesHostNames();

// --allow-host NAME: a DNS name (letters, digits, '-', '.'); false with what is accepted.
bool parseAllowedHost(const std::string& text, std::string& name, std::string& error);

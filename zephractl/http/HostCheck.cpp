#include "HostCheck.h"
#include "ListenAddress.h"

#include <boost/asio/ip/host_name.hpp>

#include <algorithm>
#include <cctype>

#ifndef _WIN32
#include <netdb.h>
#endif

namespace {
std::string lowered(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lower;
}

bool isPort(std::string_view text) {
    return !text.empty() && text.size() <= 5 &&
           std::all_of(text.begin(), text.end(),
                       [](unsigned char c) { return std::isdigit(c) != 0; });
}

bool isDnsName(std::string_view text) {
    if (text.empty() || text.size() > 253 || text.front() == '.' || text.front() == '-')
        return false;
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) != 0 || c == '-' || c == '.';
    });
}
} // namespace

bool hostAllowed(std::string_view host, const std::vector<std::string>& allowedNames) {
    if (host.empty())
        return false;
    if (host.front() == '[') {
        const size_t close = host.find(']');
        if (close == std::string_view::npos)
            return false;
        const std::string_view rest = host.substr(close + 1);
        if (!rest.empty() && (rest.front() != ':' || !isPort(rest.substr(1))))
            return false;
        return isIpv6Literal(std::string(host.substr(1, close - 1)));
    }
    std::string_view name = host;
    if (const size_t colon = host.rfind(':'); colon != std::string_view::npos) {
        if (!isPort(host.substr(colon + 1)))
            return false;
        name = host.substr(0, colon);
    }
    // A fully qualified name may end in a dot; it names the same host.
    if (!name.empty() && name.back() == '.')
        name.remove_suffix(1);
    const std::string lower = lowered(name);
    if (lower == "localhost" || isIpv4Literal(lower))
        return true;
    return std::find(allowedNames.begin(), allowedNames.end(), lower) != allowedNames.end();
}

bool parseAllowedHost(const std::string& text, std::string& name, std::string& error) {
    std::string_view view = text;
    if (!view.empty() && view.back() == '.')
        view.remove_suffix(1);
    if (!isDnsName(view)) {
        error = "'" + text + "' is not a host name: expected letters, digits, '-' and '.', " +
                "e.g. carpc.local (IP addresses and localhost are always answered)";
        return false;
    }
    name = lowered(view);
    return true;
}

std::vector<std::string> ownHostNames(std::string_view hostName, std::string_view fullName) {
    std::vector<std::string> names;
    if (!hostName.empty() && hostName.back() == '.')
        hostName.remove_suffix(1);
    if (!isDnsName(hostName))
        return names;
    const std::string host = lowered(hostName);
    const std::string label = host.substr(0, host.find('.'));
    names = {host};
    if (label != host)
        names.push_back(label);
    names.push_back(label + ".local");
    if (!fullName.empty() && fullName.back() == '.')
        fullName.remove_suffix(1);
    const std::string full = lowered(fullName);
    if (isDnsName(full) && full.size() > label.size() + 1 && full.rfind(label + ".", 0) == 0 &&
        std::find(names.begin(), names.end(), full) == names.end())
        names.push_back(full);
    return names;
}

std::vector<std::string> thisMachinesHostNames() {
    boost::system::error_code failed;
    const std::string host = boost::asio::ip::host_name(failed);
    if (failed)
        return {};
    std::string full;
#ifndef _WIN32
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) == 0) {
        if (found->ai_canonname != nullptr)
            full = found->ai_canonname;
        freeaddrinfo(found);
    }
#endif
    return ownHostNames(host, full);
}

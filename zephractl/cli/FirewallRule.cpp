#include "FirewallRule.h"
#include "ListenAddress.h"
#include "ServeConfig.h"
#include "ServeOptions.h"

namespace {

bool isLoopback(const std::string& host) {
    return host == "localhost" || host.rfind("127.", 0) == 0 || host == "::1";
}

} // namespace

std::vector<int> portsBeyondLoopback(const ServeGiven& serve) {
    std::vector<int> ports;
    ListenAddress address;
    std::string error;
    if (serve.listen && *serve.listen != "none" &&
        parseListenAddress(*serve.listen, address, error) && !isLoopback(address.host) &&
        address.port != 0)
        ports.push_back(address.port);
    if (serve.nut && !serve.nut->empty() && parseNutAddress(*serve.nut, address, error) &&
        !isLoopback(address.host) && address.port != 0)
        ports.push_back(address.port);
    return ports;
}

std::vector<std::string> firewallAddArguments(const std::vector<int>& ports,
                                              const std::string& program) {
    std::string list;
    for (int port : ports) {
        if (!list.empty())
            list += ',';
        list += std::to_string(port);
    }
    return {"advfirewall",
            "firewall",
            "add",
            "rule",
            std::string("name=") + firewallRuleName,
            "dir=in",
            "action=allow",
            "protocol=TCP",
            "localport=" + list,
            "program=" + program,
            "enable=yes"};
}

std::vector<std::string> firewallDeleteArguments() {
    return {"advfirewall", "firewall", "delete", "rule", std::string("name=") + firewallRuleName};
}

#include "Commands.h"
#include "CommandOptions.h"
#include "ExitCodes.h"
#include "StatusFormats.h"
#include "StatusTexts.h"
#include "SupplyAccess.h"
#include "TextEncoding.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <ostream>
#include <sstream>

namespace {

std::string hex4(uint16_t value) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", value);
    return text;
}

} // namespace

int runList(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "list",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    const bool json = givenOptions(invocation, listOptionFields()).json;
    const std::vector<SupplyInfo> supplies = discoverSupplies(invocation.io.err);
    if (supplies.empty()) {
        if (json) // a script can always parse what it gets
            invocation.io.out << "[]\n" << std::flush;
        invocation.io.err << "zephractl: no supply found\n";
        return exitNoSupply;
    }
    nlohmann::json array = nlohmann::json::array();
    std::ostringstream lines;
    for (const SupplyInfo& supply : supplies) {
        int exitCode = exitOk;
        std::ostringstream reason;
        const auto session = openSessionOn(supply, invocation.global, reason, exitCode);
        std::string firmware, mode;
        if (session != nullptr) {
            firmware = firmwareText(session->firstStatus());
            mode = twoDigitText(session->firstStatus().mode);
        } else {
            invocation.io.err << reason.str();
        }
        if (json) {
            nlohmann::json entry = {{"path", supply.path},
                                    {"vendor_id", hex4(supply.vendorId)},
                                    {"product_id", hex4(supply.productId)},
                                    {"manufacturer", utf8FromWindows1252(supply.manufacturer)},
                                    {"product", utf8FromWindows1252(supply.product)}};
            entry["firmware"] = session != nullptr ? nlohmann::json(firmware) : nullptr;
            entry["mode"] =
                session != nullptr ? nlohmann::json(session->firstStatus().mode) : nullptr;
            array.push_back(entry);
        } else {
            lines << supply.path << "  " << hex4(supply.vendorId) << ':' << hex4(supply.productId)
                  << "  " << utf8FromWindows1252(supply.manufacturer) << " / "
                  << utf8FromWindows1252(supply.product) << "  ";
            if (session != nullptr)
                lines << "firmware " << firmware << "  mode " << mode << '\n';
            else
                lines << "(no status)\n";
        }
    }
    if (json)
        invocation.io.out << array.dump(2) << '\n';
    else
        invocation.io.out << lines.str();
    invocation.io.out.flush();
    return exitOk;
}

#include "Commands.h"
#include "CommandOptions.h"
#include "ExitCodes.h"
#include "ParamLookup.h"
#include "ParamListing.h"
#include "SupplyAccess.h"

#include <nlohmann/json.hpp>

#include <ostream>

int runGet(Invocation& invocation) {
    std::vector<int> rows;
    for (const std::string& key : invocation.arguments) {
        std::string error;
        const int row = findValueRow(key, error);
        if (row < 0)
            return commandUsageError(invocation, "get", error);
        rows.push_back(row);
    }
    if (rows.empty())
        rows = valueRows();

    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode);
    if (session == nullptr)
        return exitCode;
    std::vector<ParamValueLine> values;
    for (int row : rows) {
        ParamValueLine line{row, 0, 0, session->scaleSet()};
        exitCode = reportOutcome(session->readParameter(paramTable[row], line.b1, line.b2),
                                 invocation.io.err, std::string("reading ") + paramTable[row].name,
                                 session->failureReason());
        if (exitCode != exitOk)
            return exitCode; // nothing half-printed
        values.push_back(line);
    }
    if (givenOptions(invocation, getOptionFields()).json) {
        nlohmann::json array = nlohmann::json::array();
        for (const ParamValueLine& line : values)
            array.push_back(paramValueJson(line));
        invocation.io.out << array.dump(2) << '\n';
    } else {
        for (const ParamValueLine& line : values)
            invocation.io.out << paramValueText(line) << '\n';
    }
    invocation.io.out.flush();
    return exitOk;
}

#include "AtomicFile.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "StatusFormats.h"
#include "SupplyAccess.h"

#include <ostream>

int runStatus(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "status",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    std::string format = invocation.has("--format") ? invocation.option("--format") : "text";
    if (invocation.has("--json")) {
        if (invocation.has("--format") && format != "json")
            return commandUsageError(invocation, "status",
                                     "--json and --format " + format + " contradict each other");
        format = "json";
    }
    if (format != "text" && format != "json" && format != "prometheus")
        return commandUsageError(invocation, "status",
                                 "unknown format '" + format +
                                     "' (accepted: text, json, prometheus)");

    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode);
    if (session == nullptr)
        return exitCode;
    // The report that started the session is this command's reading.
    const StatusReading& reading = session->firstStatus();

    std::string text;
    if (format == "json")
        text = statusJson(reading).dump(2) + "\n";
    else if (format == "prometheus")
        text = statusPrometheus(reading);
    else
        text = statusText(reading);

    if (invocation.has("--output")) {
        std::string error;
        if (!writeFileAtomically(invocation.option("--output"), text, error)) {
            invocation.io.err << "zephractl: " << error << '\n';
            return exitFailure;
        }
        return exitOk;
    }
    invocation.io.out << text << std::flush;
    return exitOk;
}

#include "Commands.h"
#include "CommandOptions.h"
#include "ExitCodes.h"
#include "FactoryReset.h"
#include "SessionSettingsAccess.h"
#include "SettingChange.h"
#include "SupplyAccess.h"

#include <istream>
#include <ostream>

namespace {

bool confirmed(const std::string& answer) {
    std::string word;
    for (const char c : answer) {
        if (c != ' ' && c != '\t' && c != '\r')
            word += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return word == "y" || word == "yes";
}

} // namespace

int runReset(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "reset",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    const bool yes = givenOptions(invocation, resetOptionFields()).yes;
    if (!yes && !invocation.io.inIsTerminal) {
        // Not confirmed, as a "no" on the terminal would be.
        invocation.io.err << "zephractl: not reset: standard input is not a terminal to confirm "
                             "on; give --yes to reset without asking\n";
        return exitFailure;
    }
    SupplyInfo supply;
    int exitCode = exitOk;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode, &supply);
    if (session == nullptr)
        return exitCode;
    if (!yes) {
        invocation.io.err << "Reset every setting of the supply at " << supply.path
                          << " to its factory value? [y/N] " << std::flush;
        std::string answer;
        if (!std::getline(invocation.io.in, answer) || !confirmed(answer)) {
            invocation.io.err << "Not reset.\n";
            return exitFailure;
        }
    }
    WritePlan plan;
    plan.writes.push_back({factoryResetRow, typedBytes(factoryResetRow, factoryResetValue()), {}});
    SessionSettingsAccess access(*session, supply.path);
    const WritesOutcome outcome = runWritesNow(access, std::move(plan));
    if (outcome.stopped)
        return reportOutcome(sessionOutcome(outcome.stopped->outcome), invocation.io.err, "reset",
                             session->failureReason());
    invocation.io.out << factoryResetSentLine() << '\n' << std::flush;
    return exitOk;
}

#include "AtomicFile.h"
#include "CommandOptions.h"
#include "CountdownNotice.h"
#include "IsoTime.h"
#include "StateDirectory.h"
#include "Commands.h"
#include "ExitCodes.h"
#include "StateDirOption.h"
#include "StatusFormats.h"
#include "SupplyAccess.h"

#include <cstdio>
#include <optional>
#include <ostream>

namespace {
// Seconds left of a countdown that serve told of, while it is one for the
// supply read now and the ignition is still off.
struct Shutdown {
    std::optional<int64_t> railsOffSeconds;
    std::optional<int64_t> standbyOffSeconds;
    int mode = 0;
};

std::optional<Shutdown> runningShutdown(const StatusGiven& given, const std::string& device,
                                        const StatusReading& reading) {
    const std::string folder = stateDirFrom(given);
    if (folder.empty())
        return std::nullopt;
    const std::optional<CountdownNotice> notice = readCountdownNotice(folder);
    if (!notice || notice->device != device || reading.ignitionVoltage >= notice->ignitionHighVolts)
        return std::nullopt;
    const int64_t now = unixTimeMs();
    // A timer that ran out stays at 0 while the ignition is off, as serve's
    // own outputs show it; none only for a timer that is Never.
    const auto left = [now](int64_t atMs) -> std::optional<int64_t> {
        if (atMs == 0)
            return std::nullopt;
        return atMs <= now ? 0 : (atMs - now + 999) / 1000;
    };
    Shutdown shutdown{left(notice->railsOffAtMs), left(notice->standbyOffAtMs), notice->mode};
    if (!shutdown.railsOffSeconds && !shutdown.standbyOffSeconds)
        return std::nullopt;
    return shutdown;
}

std::string clockText(int64_t seconds) {
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
                  static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

std::string shutdownText(const Shutdown& shutdown) {
    std::string text;
    const std::string note = " (estimated by zephractl serve from the stored timers of mode " +
                             std::to_string(shutdown.mode) + ")\n";
    if (shutdown.railsOffSeconds)
        text += "Rails off in:   " + clockText(*shutdown.railsOffSeconds) + note;
    if (shutdown.standbyOffSeconds)
        text += "Standby off in: " + clockText(*shutdown.standbyOffSeconds) + note;
    return text;
}

nlohmann::json shutdownJson(const Shutdown& shutdown) {
    const auto seconds = [](const std::optional<int64_t>& value) {
        return value ? nlohmann::json(*value) : nlohmann::json();
    };
    return {{"estimated", true},
            {"mode", shutdown.mode},
            {"railsOffSeconds", seconds(shutdown.railsOffSeconds)},
            {"standbyOffSeconds", seconds(shutdown.standbyOffSeconds)}};
}
} // namespace

int runStatus(Invocation& invocation) {
    if (!invocation.arguments.empty())
        return commandUsageError(invocation, "status",
                                 "unexpected argument '" + invocation.arguments.front() + "'");
    const StatusGiven given = givenOptions(invocation, statusOptionFields());
    std::string format = given.format.value_or("text");
    if (given.json) {
        if (given.format && format != "json")
            return commandUsageError(invocation, "status",
                                     "--json and --format " + format + " contradict each other");
        format = "json";
    }
    if (format != "text" && format != "json" && format != "prometheus")
        return commandUsageError(invocation, "status",
                                 "unknown format '" + format +
                                     "' (accepted: text, json, prometheus)");

    int exitCode = exitOk;
    SupplyInfo opened;
    const auto session = openSession(invocation.global, invocation.io.err, exitCode, &opened);
    if (session == nullptr)
        return exitCode;
    // The report that started the session is this command's reading.
    const StatusReading& reading = session->firstStatus();
    const std::optional<Shutdown> shutdown = runningShutdown(given, opened.path, reading);

    std::string text;
    if (format == "json") {
        nlohmann::json document = statusJson(reading);
        if (shutdown)
            document["shutdown"] = shutdownJson(*shutdown);
        text = document.dump(2) + "\n";
    } else if (format == "prometheus") {
        text = statusPrometheus(reading);
    } else {
        text = statusText(reading) + (shutdown ? shutdownText(*shutdown) : std::string());
    }

    if (given.output) {
        std::string error;
        if (!writeFileAtomically(*given.output, text, error)) {
            invocation.io.err << "zephractl: " << error << '\n';
            return exitFailure;
        }
        return exitOk;
    }
    invocation.io.out << text << std::flush;
    return exitOk;
}

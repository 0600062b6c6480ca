#include "PowerDocuments.h"
#include "IsoTime.h"

#include <cmath>
#include <cstdio>

namespace {
// To a whole number of units: divided rather than multiplied for units under
// 1, so that the result is the double nearest the decimal (12.53, not the
// 12.530000000000001 of 1253 * 0.01) and JSON shows it as written.
double rounded(double value, double unit) {
    if (unit < 1)
        return std::round(value / unit) / std::round(1 / unit);
    return std::round(value / unit) * unit;
}

nlohmann::json optionalNumber(const std::optional<double>& value, double unit) {
    return value ? nlohmann::json(rounded(*value, unit)) : nlohmann::json();
}

const char* timerStateName(TimerState state) {
    switch (state) {
    case TimerState::idle:
        return "idle";
    case TimerState::counting:
        return "counting";
    case TimerState::never:
        return "never";
    case TimerState::unknown:
        break;
    }
    return "unknown";
}

nlohmann::json timerJson(const TimerLeft& timer) {
    return {{"state", timerStateName(timer.state)},
            {"seconds", timer.state == TimerState::counting
                            ? nlohmann::json(std::ceil(timer.seconds))
                            : nlohmann::json()}};
}

std::string number(double value, const char* format = "%.3f") {
    char text[48];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// Volts as the JSON and the page give them: to the hundredth, rounded first so
// that an exact binary half prints the same in every C runtime.
std::string volts(double value) {
    return number(rounded(value, 0.01), "%.2f");
}

void gauge(std::string& text, const char* name, const char* help) {
    text += std::string("# HELP ") + name + ' ' + help + "\n# TYPE " + name + " gauge\n";
}
} // namespace

const char* restRouteName(RestRoute route) {
    return route == RestRoute::stood ? "stood" : "rested";
}

const char* standMissName(StandMiss miss) {
    switch (miss) {
    case StandMiss::tooShort:
        return "too-short";
    case StandMiss::afterDrive:
        return "after-drive";
    case StandMiss::ignitionUnknown:
        return "ignition-unknown";
    case StandMiss::charged:
        break;
    }
    return "charged";
}

nlohmann::json restingChargeJson(const StateOfCharge& charge) {
    return {{"percent", charge.percent},
            {"low", charge.low},
            {"high", charge.high},
            {"rough", charge.rough},
            {"route", restRouteName(charge.route)},
            {"restedSeconds", charge.restedMs / 1000},
            {"time", isoTimeText(charge.timeMs)},
            {"timeMs", charge.timeMs}};
}

std::optional<double> railsOffSeconds(const PowerState& power) {
    if (power.countdown.railsOff.state != TimerState::counting)
        return std::nullopt;
    return power.countdown.railsOff.seconds;
}

nlohmann::json powerJson(const PowerState& power) {
    nlohmann::json document;
    // Our reading of the stored timers of the current mode, counted from the
    // ignition going off: the supply reports no countdown of its own.
    document["countdown"] = {{"estimated", true},
                             {"railsOff", timerJson(power.countdown.railsOff)},
                             {"standbyOff", timerJson(power.countdown.standbyOff)}};
    const RuntimeEstimate& runtime = power.runtime;
    document["runtime"] = {
        {"trend", runtimeTrendName(runtime.trend)},
        {"seconds", optionalNumber(runtime.seconds, 1)},
        {"lowSeconds", optionalNumber(runtime.lowSeconds, 1)},
        {"highSeconds", optionalNumber(runtime.highSeconds, 1)},
        {"voltsPerHour", runtime.trend == RuntimeTrend::unknown
                             ? nlohmann::json()
                             : nlohmann::json(rounded(runtime.voltsPerHour, 0.001))},
        {"windowSeconds", runtime.windowMs / 1000},
        {"unsure", runtimeUnsureName(runtime.unsure)},
    };
    const ChargingStatus& charging = power.charging;
    document["charging"] = {
        {"charging", charging.charging},
        {"meanVolts",
         charging.charging ? nlohmann::json(rounded(charging.meanVolts, 0.01)) : nlohmann::json()},
        {"verdict", verdictName(charging.verdict)},
        {"problem", charging.problem},
    };
    document["charger"] = chargerStatusName(power.charger);
    document["stateOfCharge"] =
        power.stateOfCharge ? restingChargeJson(*power.stateOfCharge) : nlohmann::json();
    // Resting, until there is a figure: how far the rest it needs has come,
    // from its first reading on (left out otherwise: every reading on MQTT
    // carries this document).
    if (!power.stateOfCharge && power.resting)
        document["rest"] = {{"restedSeconds", power.restedMs / 1000},
                            {"neededSeconds", power.restNeededMs / 1000}};
    // Why this run's first reading after the car stood gave none (while there is none).
    if (!power.stateOfCharge && power.standMiss)
        document["stand"] = {{"missed", standMissName(*power.standMiss)},
                             {"stoodSeconds", power.stoodMs / 1000},
                             {"neededSeconds", power.standNeededMs / 1000}};
    document["lastStart"] = power.lastStart ? startJson(*power.lastStart) : nlohmann::json();
    document["cutOffVolts"] = optionalNumber(power.cutOffVolts, 0.01);
    const RuntimeEstimate& risk = power.startRisk;
    document["startRisk"] = {
        {"volts", rounded(power.startRiskVolts, 0.01)},
        {"seconds", optionalNumber(risk.seconds, 1)},
        {"lowSeconds", optionalNumber(risk.lowSeconds, 1)},
        {"highSeconds", optionalNumber(risk.highSeconds, 1)},
        {"unsure", runtimeUnsureName(risk.unsure)},
        {"cutOffBelow", power.cutOffBelowStartRisk},
    };
    if (power.cutOffBelowStartRisk) // the setting to raise, named only while it matters
        document["startRisk"]["raise"] = "Min. VIN voltage while all rails ON";
    return document;
}

static const char* startVerdictName(Verdict verdict) {
    switch (verdict) {
    case Verdict::low:
        return "weak";
    case Verdict::normal:
        return "normal";
    case Verdict::unknown:
    case Verdict::high:
        break;
    }
    return "not sure";
}

// The figures of a start to the precision the reference starts support
// (docs/battery.md); the readings (before, lowest, after) as read.
nlohmann::json startJson(const Crank& start) {
    return {
        {"time", isoTimeText(start.timeMs)},
        {"timeMs", start.timeMs},
        {"beforeVolts", rounded(start.beforeVolts, 0.01)},
        {"minimumVolts", rounded(start.minimumVolts, 0.01)},
        {"secondsBelow10_5", rounded(start.secondsBelowLow, 0.1)},
        {"afterVolts", rounded(start.afterVolts, 0.01)},
        {"crankingVolts", optionalNumber(start.crankingVolts, 0.1)},
        {"crankingSeconds", optionalNumber(start.seconds, 0.1)},
        {"floorVolts", optionalNumber(start.floorVolts, 0.1)},
        {"temperature", start.temperature},
        {"chargingAfter", start.chargingAfter},
        {"verdict", startVerdictName(start.verdict)},
    };
}

nlohmann::json periodJson(const Period& period) {
    nlohmann::json document = {
        {"kind", periodKindName(period.kind)},
        {"start", isoTimeText(period.startMs)},
        {"startMs", period.startMs},
        {"end", isoTimeText(period.endMs)},
        {"endMs", period.endMs},
        {"ended", periodEndName(period.end)},
        {"startVolts", rounded(period.startVolts, 0.01)},
        {"endVolts", rounded(period.endVolts, 0.01)},
        {"lowestVolts", rounded(period.lowestVolts, 0.01)},
        {"highestVolts", rounded(period.highestVolts, 0.01)},
        {"highestTemperature", period.highestTemperature},
    };
    if (period.kind == PeriodKind::drive) {
        document["starts"] = period.starts;
        document["meanChargingVolts"] = optionalNumber(period.meanChargingVolts, 0.01);
        document["chargingVerdict"] = verdictName(period.chargingVerdict);
        document["weakStarts"] = period.weakStarts;
        document["highChargingSeconds"] = std::round(period.highChargingSeconds);
    } else {
        document["restingCharge"] =
            period.restingCharge ? restingChargeJson(*period.restingCharge) : nlohmann::json();
    }
    return document;
}

// The resting-charge columns of a period's CSV line, each after a comma.
static std::string restingChargeCsv(const std::optional<StateOfCharge>& charge) {
    if (!charge)
        return ",,,,";
    return ',' + std::to_string(charge->percent) + ',' + std::to_string(charge->low) + ',' +
           std::to_string(charge->high) + ',' + restRouteName(charge->route) + ',' +
           std::to_string(charge->restedMs / 1000);
}

std::string periodsCsv(const std::vector<Period>& periods, const std::optional<Period>& current) {
    std::string text = "kind,start,end,ended,start_volts,end_volts,lowest_volts,highest_volts,"
                       "highest_temperature,starts,mean_charging_volts,charging_verdict,"
                       "weak_starts,high_charging_seconds,resting_charge,resting_charge_low,"
                       "resting_charge_high,rest_route,rested_seconds\n";
    std::vector<const Period*> rows;
    for (const Period& period : periods)
        rows.push_back(&period);
    if (current)
        rows.push_back(&*current);
    for (const Period* row : rows) {
        const Period& period = *row;
        const bool drive = period.kind == PeriodKind::drive;
        text +=
            std::string(periodKindName(period.kind)) + ',' + isoTimeText(period.startMs) + ',' +
            isoTimeText(period.endMs) + ',' +
            (current && row == &*current ? "under-way" : periodEndName(period.end)) + ',' +
            volts(period.startVolts) + ',' + volts(period.endVolts) + ',' +
            volts(period.lowestVolts) + ',' + volts(period.highestVolts) + ',' +
            std::to_string(period.highestTemperature) + ',' +
            (drive ? std::to_string(period.starts) : std::string()) + ',' +
            (drive && period.meanChargingVolts ? volts(*period.meanChargingVolts) : std::string()) +
            ',' + (drive ? verdictName(period.chargingVerdict) : "") + ',' +
            (drive ? std::to_string(period.weakStarts) : std::string()) + ',' +
            (drive ? std::to_string(std::lround(period.highChargingSeconds)) : std::string()) +
            restingChargeCsv(period.restingCharge) + '\n';
    }
    return text;
}

std::string powerPrometheus(const LiveSample& sample, uint64_t startsSeen) {
    const PowerState& power = sample.power;
    std::string text;
    text += "# HELP zephra_engine_starts_total Engine starts this serve saw since it started (a "
            "counter: 0 again after a restart; the starts kept across restarts are in "
            "/api/starts).\n"
            "# TYPE zephra_engine_starts_total counter\n"
            "zephra_engine_starts_total " +
            std::to_string(startsSeen) + "\n";
    if (!sample.connected)
        return text;
    const Countdown& countdown = power.countdown;
    if (countdown.railsOff.state == TimerState::counting ||
        countdown.standbyOff.state == TimerState::counting) {
        gauge(text, "zephra_shutdown_countdown_seconds",
              "Seconds until the stored off-delay (rails) or hard-off (standby) of the current "
              "mode ends, counted from the ignition going off (an estimate).");
        for (const auto& [timer, left] :
             {std::pair{"rails", countdown.railsOff}, std::pair{"standby", countdown.standbyOff}})
            if (left.state == TimerState::counting)
                text += std::string("zephra_shutdown_countdown_seconds{timer=\"") + timer + "\"} " +
                        number(std::ceil(left.seconds), "%.0f") + "\n";
    }
    const RuntimeEstimate& runtime = power.runtime;
    if (runtime.seconds) {
        gauge(text, "zephra_battery_runtime_seconds",
              "Seconds until the input reaches the cut-off at its fitted fall.");
        text +=
            "zephra_battery_runtime_seconds " + number(rounded(*runtime.seconds, 1), "%.0f") + "\n";
        gauge(text, "zephra_battery_runtime_low_seconds", "Lower end of the runtime's range.");
        text += "zephra_battery_runtime_low_seconds " +
                number(rounded(*runtime.lowSeconds, 1), "%.0f") + "\n";
        gauge(text, "zephra_battery_runtime_high_seconds", "Upper end of the runtime's range.");
        text += "zephra_battery_runtime_high_seconds " +
                number(rounded(*runtime.highSeconds, 1), "%.0f") + "\n";
    }
    if (power.startRisk.seconds) {
        gauge(text, "zephra_battery_start_risk_seconds",
              "Seconds until the input reaches the level at which a start is at risk.");
        text += "zephra_battery_start_risk_seconds " +
                number(rounded(*power.startRisk.seconds, 1), "%.0f") + "\n";
    }
    if (power.cutOffVolts) {
        gauge(text, "zephra_cutoff_below_start_risk",
              "1 while the supply's stored cut-off (Min. VIN voltage while all rails ON) lies "
              "below the level at which a start is at risk: raise it.");
        text += std::string("zephra_cutoff_below_start_risk ") +
                (power.cutOffBelowStartRisk ? "1" : "0") + "\n";
    }
    if (power.charging.charging) {
        gauge(text, "zephra_charging_mean_volts",
              "Mean input voltage over the last minute while the engine charges.");
        text += "zephra_charging_mean_volts " + volts(power.charging.meanVolts) + "\n";
    }
    gauge(text, "zephra_charging_verdict",
          "The charging check's verdict: 1 for the one that holds.");
    for (Verdict verdict : {Verdict::unknown, Verdict::low, Verdict::normal, Verdict::high})
        text += std::string("zephra_charging_verdict{verdict=\"") + verdictName(verdict) + "\"} " +
                (power.charging.verdict == verdict ? "1" : "0") + "\n";
    gauge(text, "zephra_charging_problem",
          "1 while charging is too high, or too low for half an hour.");
    text += std::string("zephra_charging_problem ") + (power.charging.problem ? "1" : "0") + "\n";
    if (power.stateOfCharge) {
        gauge(text, "zephra_battery_charge_ratio",
              "State of charge from the resting voltage (0 to 1): after an hour's rest seen, "
              "or the first reading after the car stood for hours.");
        text += "zephra_battery_charge_ratio " +
                number(power.stateOfCharge->percent / 100.0, "%.2f") + "\n";
        gauge(text, "zephra_battery_charge_rested_seconds",
              "How long the battery had rested when the state of charge was taken; route: "
              "rested (seen with the computer on) or stood (the car stood, the computer off).");
        text += std::string("zephra_battery_charge_rested_seconds{route=\"") +
                restRouteName(power.stateOfCharge->route) + "\"} " +
                std::to_string(power.stateOfCharge->restedMs / 1000) + "\n";
        gauge(text, "zephra_battery_charge_timestamp_seconds",
              "Unix time of the reading the state of charge was taken at.");
        text += "zephra_battery_charge_timestamp_seconds " +
                number(power.stateOfCharge->timeMs / 1000.0, "%.3f") + "\n";
    }
    if (power.lastStart) {
        gauge(text, "zephra_last_start_minimum_volts",
              "Lowest input voltage the supply answered with during the last engine start.");
        text += "zephra_last_start_minimum_volts " + volts(power.lastStart->minimumVolts) + "\n";
        if (power.lastStart->crankingVolts) {
            gauge(text, "zephra_last_start_cranking_volts",
                  "Mean input voltage over the last engine start's crank, its inrush left out.");
            text += "zephra_last_start_cranking_volts " +
                    number(*power.lastStart->crankingVolts, "%.1f") + "\n";
        }
        gauge(text, "zephra_last_start_verdict",
              "The last engine start's verdict: 1 for the one that holds.");
        for (Verdict verdict : {Verdict::normal, Verdict::low, Verdict::unknown})
            text += std::string("zephra_last_start_verdict{verdict=\"") +
                    startVerdictName(verdict) + "\"} " +
                    (power.lastStart->verdict == verdict ? "1" : "0") + "\n";
        gauge(text, "zephra_last_start_timestamp_seconds",
              "Unix time of the last engine start seen.");
        text += "zephra_last_start_timestamp_seconds " +
                number(power.lastStart->timeMs / 1000.0, "%.3f") + "\n";
    }
    return text;
}

#include "SessionSettingsAccess.h"

#include <optional>
#include <utility>

namespace {

ExchangeResult resultOf(Outcome outcome, ScaleSet scales) {
    ExchangeResult result;
    result.outcome = outcome == Outcome::ok        ? ExchangeOutcome::ok
                     : outcome == Outcome::timeout ? ExchangeOutcome::timeout
                                                   : ExchangeOutcome::gone;
    result.scales = scales;
    result.session = 1;
    return result;
}

} // namespace

SessionSettingsAccess::SessionSettingsAccess(SupplySession& session, std::string path)
    : session_(session), path_(std::move(path)) {}

SettingsSupply SessionSettingsAccess::settingsSupply() const {
    SettingsSupply supply;
    supply.ready = true;
    supply.session = 1; // the one supply the session opened
    supply.scales = session_.scaleSet();
    supply.firmwareMajor = session_.firstStatus().firmwareMajor;
    supply.firmwareMinor = session_.firstStatus().firmwareMinor;
    supply.mode = session_.firstStatus().mode;
    supply.path = path_;
    return supply;
}

void SessionSettingsAccess::readSetting(int row, uint64_t, Done done) {
    unsigned char b1 = 0, b2 = 0;
    ExchangeResult result =
        resultOf(session_.readParameter(paramTable[row], b1, b2), session_.scaleSet());
    result.value = {b1, b2};
    done(result);
}

void SessionSettingsAccess::writeSetting(int row, ParamBytes value, uint64_t, Done done) {
    done(resultOf(session_.writeParameter(paramTable[row], value.high(), value.low()),
                  session_.scaleSet()));
}

WritesOutcome runWritesNow(SessionSettingsAccess& access, WritePlan plan) {
    std::optional<WritesOutcome> outcome;
    runWrites(access, access.settingsSupply(), std::move(plan),
              [&outcome](const WritesOutcome& done) { outcome = done; });
    return *outcome; // every step of this access is done before it returns
}

Outcome sessionOutcome(ExchangeOutcome outcome) {
    switch (outcome) {
    case ExchangeOutcome::ok:
        return Outcome::ok;
    case ExchangeOutcome::timeout:
        return Outcome::timeout;
    case ExchangeOutcome::noSupply:
    case ExchangeOutcome::gone:
        break;
    }
    return Outcome::disconnected;
}

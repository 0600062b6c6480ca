#pragma once

#include "SettingWrites.h"
#include "SupplySession.h"
#include "SupplySettingsAccess.h"

#include <string>

// The commands' one-shot session as the access the write procedure takes:
// every call is done before it returns, so a plan runs to its end within
// runWritesNow. A read or write of a supply that went away is gone.
class SessionSettingsAccess : public SupplySettingsAccess {
public:
    SessionSettingsAccess(SupplySession& session, std::string path);

    SettingsSupply settingsSupply() const override;
    void readSetting(int row, uint64_t session, Done done) override;
    void writeSetting(int row, ParamBytes value, uint64_t session, Done done) override;

private:
    SupplySession& session_;
    const std::string path_;
};

// Runs the plan on the session's supply and returns what happened.
WritesOutcome runWritesNow(SessionSettingsAccess& access, WritePlan plan);

// The session's outcome of an exchange that ended as outcome (not ok), for
// reportOutcome: no answer in time, or the supply gone.
Outcome sessionOutcome(ExchangeOutcome outcome);

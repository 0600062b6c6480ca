#pragma once

#include "LoopHandOff.h"
#include "ParamListing.h"
#include "SettingWrites.h"
#include "SupplySettingsAccess.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The supply's exchanges as the settings routes chain them: each step's
// completion comes back on the serve loop's thread, and every step is made
// for the one open supply the request began with (SettingsSupply::session).

// Reads rows one after another: done gets every value, or the first outcome
// that was not ok (and the values read before it).
using ReadDone = std::function<void(ExchangeOutcome, std::vector<ParamValueLine>)>;
void readSettings(SupplySettingsAccess& access, const LoopHandOff& loop,
                  const SettingsSupply& supply, std::vector<int> rows, ReadDone done);

// The access with each completion handed to the serve loop's thread, for the
// write procedure: none runs once alive has gone (the routes with it).
class PostedSettingsAccess : public SupplySettingsAccess {
public:
    PostedSettingsAccess(SupplySettingsAccess& access, LoopHandOff loop, std::weak_ptr<int> alive)
        : access_(access), loop_(loop), alive_(std::move(alive)) {}
    SettingsSupply settingsSupply() const override { return access_.settingsSupply(); }
    void readSetting(int row, uint64_t session, Done done) override;
    void writeSetting(int row, ParamBytes value, uint64_t session, Done done) override;

private:
    Done posted(Done done) const;

    SupplySettingsAccess& access_;
    LoopHandOff loop_;
    std::weak_ptr<int> alive_;
};

// "WHAT: the supply did not answer in time" and its like, with the HTTP
// status that says it (503 no supply or gone, 504 no answer).
int supplyFailureStatus(ExchangeOutcome outcome);
std::string supplyFailureText(ExchangeOutcome outcome, const std::string& what);

// The warnings of a write plan's limit check, as the page gives them: a
// failed read of the limits first, then each crossed pair.
std::vector<std::string> limitWarnings(const WritesOutcome& outcome);

#pragma once

#include "MonitorLoop.h"
#include "ParamBytes.h"

#include <cstdint>
#include <functional>
#include <string>

// The open supply as serve's settings page sees it, copied at once.
struct SettingsSupply {
    bool ready = false;   // open, and its first status report in: its scale set is known
    uint64_t session = 0; // the open's number: what is asked for it goes to no other
    ScaleSet scales = ScaleSet::first;
    int firmwareMajor = 0;
    int firmwareMinor = 0;
    int mode = 0;
    std::string path;
};

// The settings of the open supply, read and written through whatever holds
// it: in serve the source that owns it (the one monitor loop), never a
// session beside it; in a command its one-shot session. Each done is called
// once, with what the supply answered: serve's calls never wait for the
// supply and are done on one of the source's threads (or before the call
// returns when nothing is open); a session's calls wait and are done before
// they return.
class SupplySettingsAccess {
public:
    using Done = std::function<void(const ExchangeResult&)>;
    virtual ~SupplySettingsAccess() = default;

    virtual SettingsSupply settingsSupply() const = 0;
    // row: a row of the parameter table; session: SettingsSupply::session,
    // or 0 for whichever supply is open.
    virtual void readSetting(int row, uint64_t session, Done done) = 0;
    // Writes the value. The supply answers no write: ok means it went out to
    // the supply, not found gone; what it kept is for a read to say.
    virtual void writeSetting(int row, ParamBytes value, uint64_t session, Done done) = 0;
};

#include "SupplySteps.h"

#include <memory>

namespace {

struct Reading {
    SupplySettingsAccess& access;
    LoopHandOff loop;
    SettingsSupply supply;
    std::vector<int> rows;
    std::vector<ParamValueLine> values;
    ReadDone done;
};

void readNext(const std::shared_ptr<Reading>& reading) {
    if (reading->values.size() == reading->rows.size()) {
        reading->done(ExchangeOutcome::ok, std::move(reading->values));
        return;
    }
    const int row = reading->rows[reading->values.size()];
    reading->access.readSetting(
        row, reading->supply.session, [reading, row](const ExchangeResult& result) {
            reading->loop.post([reading, row, result] {
                if (result.outcome != ExchangeOutcome::ok) {
                    reading->done(result.outcome, std::move(reading->values));
                    return;
                }
                reading->values.push_back(
                    {row, result.value.b1, result.value.b2, reading->supply.scales});
                readNext(reading);
            });
        });
}

} // namespace

void readSettings(SupplySettingsAccess& access, const LoopHandOff& loop,
                  const SettingsSupply& supply, std::vector<int> rows, ReadDone done) {
    readNext(std::make_shared<Reading>(
        Reading{access, loop, supply, std::move(rows), {}, std::move(done)}));
}

SupplySettingsAccess::Done PostedSettingsAccess::posted(Done done) const {
    return [loop = loop_, alive = alive_, done = std::move(done)](const ExchangeResult& result) {
        loop.post([alive, done, result] {
            if (alive.lock())
                done(result);
        });
    };
}

void PostedSettingsAccess::readSetting(int row, uint64_t session, Done done) {
    access_.readSetting(row, session, posted(std::move(done)));
}

void PostedSettingsAccess::writeSetting(int row, ParamBytes value, uint64_t session, Done done) {
    access_.writeSetting(row, value, session, posted(std::move(done)));
}

int supplyFailureStatus(ExchangeOutcome outcome) {
    return outcome == ExchangeOutcome::timeout ? 504 : 503;
}

std::string supplyFailureText(ExchangeOutcome outcome, const std::string& what) {
    switch (outcome) {
    case ExchangeOutcome::ok:
        break;
    case ExchangeOutcome::timeout:
        return what + ": the supply did not answer in time";
    case ExchangeOutcome::noSupply:
        return what + ": no supply is connected";
    case ExchangeOutcome::gone:
        return what + ": the supply was disconnected";
    }
    return what;
}

std::vector<std::string> limitWarnings(const WritesOutcome& outcome) {
    std::vector<std::string> warnings;
    if (outcome.compared != ExchangeOutcome::ok)
        warnings.push_back(supplyFailureText(outcome.compared, "reading the limits to compare"));
    warnings.insert(warnings.end(), outcome.warnings.begin(), outcome.warnings.end());
    return warnings;
}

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

void writeSetting(SupplySettingsAccess& access, const LoopHandOff& loop,
                  const SettingsSupply& supply, int row, const TypedValue& value, WriteDone done) {
    access.writeSetting(
        row, value.high, value.low, supply.session,
        [loop, row, scales = supply.scales, done = std::move(done)](const ExchangeResult& result) {
            loop.post([row, scales, done, result] {
                done(result.outcome, ParamValueLine{row, result.value.b1, result.value.b2, scales});
            });
        });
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

#include "SettingsDocuments.h"

#include "ParamLookup.h"
#include "ParamRange.h"
#include "TextEncoding.h"

namespace {

nlohmann::json textOrNull(const std::string& text) {
    return text.empty() ? nlohmann::json(nullptr) : nlohmann::json(text);
}

} // namespace

nlohmann::json settingDocument(const ParamValueLine& value) {
    const ParamInfo row = paramRow(value.row, value.scales);
    const ParamRange range = paramRange(row);
    nlohmann::json document = paramValueJson(value);
    document["group"] = paramGroupTitle(paramGroup(value.row));
    document["range"] = {{"lowest", range.lowest},
                         {"highest", range.highest},
                         {"never", textOrNull(range.noTimeout)}};
    document["step"] = paramStep(row);
    document["accepts"] = acceptedForm(row);
    document["description"] = utf8FromWindows1252(row.description);
    return document;
}

nlohmann::json supplyDocument(const SettingsSupply& supply) {
    return {{"path", supply.path},
            {"firmware",
             std::to_string(supply.firmwareMajor) + "." + std::to_string(supply.firmwareMinor)},
            {"mode", supply.mode},
            {"scale_set", supply.scales == ScaleSet::firmware2 ? "firmware 2" : "first"}};
}

nlohmann::json restoreChangeDocument(const RestoreChange& change, ScaleSet scales) {
    const ParamValueLine target{change.target.row, change.target.b1, change.target.b2, scales};
    return {{"name", utf8FromWindows1252(paramTable[change.target.row].name)},
            {"slug", paramSlug(paramTable[change.target.row])},
            {"from", paramValueWithUnit(change.current)},
            {"to", paramValueWithUnit(target)},
            {"note", change.note}};
}

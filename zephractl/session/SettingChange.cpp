#include "SettingChange.h"

#include "TextEncoding.h"

bool readSettingValue(const ParamInfo& row, const std::string& text, TypedValue& value,
                      std::string& refusal) {
    std::string problem;
    if (readTypedValue(row, text, value, problem))
        return true;
    refusal = utf8FromWindows1252(row.name) + ": " + problem + ". Nothing was written.";
    return false;
}

ParamBytes typedBytes(int row, const TypedValue& value) {
    return ParamBytes::ofNumber(paramTable[row].size, value.high, value.low);
}

bool keptAsWritten(const ParamValueLine& readBack, const ParamValueLine& written) {
    return readBack.b1 == written.b1 && readBack.b2 == written.b2;
}

std::string keptOtherValueMessage(const ParamValueLine& readBack, const ParamValueLine& written) {
    return utf8FromWindows1252(paramTable[written.row].name) + ": the supply kept " +
           paramValueWithUnit(readBack) + " instead of " + paramValueWithUnit(written);
}

std::string settingChangeLine(const ParamValueLine& old, const ParamValueLine& now,
                              const std::string& text, bool clamped) {
    std::string line = utf8FromWindows1252(paramTable[now.row].name) + ": " +
                       paramValueWithUnit(old) + " -> " + paramValueWithUnit(now);
    if (clamped)
        line += " ('" + text + "' is out of range; clamped)";
    return line;
}

#include "ParamListing.h"

#include "ParamLookup.h"
#include "ParamValue.h"
#include "TextEncoding.h"

#include <cstdio>

std::string paramValueWithUnit(const ParamValueLine& line) {
    const ParamInfo row = paramRow(line.row, line.scales);
    std::string text = formatParamValue(row, line.b1, line.b2);
    if (*row.unit != 0)
        text.append(" ").append(utf8FromWindows1252(row.unit));
    return text;
}

std::string rawHex(const ParamValueLine& line) {
    char text[8];
    if (paramTable[line.row].size == 2)
        std::snprintf(text, sizeof text, "%02X%02X", line.b1, line.b2);
    else
        std::snprintf(text, sizeof text, "%02X", line.b1);
    return text;
}

std::string paramValueText(const ParamValueLine& line) {
    const ParamInfo& row = paramTable[line.row];
    char prefix[64];
    std::snprintf(prefix, sizeof prefix, "%4d  %-38s", row.index,
                  utf8FromWindows1252(row.name).c_str());
    return prefix + paramValueWithUnit(line);
}

nlohmann::json paramValueJson(const ParamValueLine& line) {
    const ParamInfo row = paramRow(line.row, line.scales);
    return {{"index", row.index},
            {"name", utf8FromWindows1252(row.name)},
            {"slug", paramSlug(row)},
            {"value", formatParamValue(row, line.b1, line.b2)},
            {"unit", utf8FromWindows1252(row.unit)},
            {"raw", rawHex(line)}};
}

#include "ParamLookup.h"

#include "FactoryReset.h"
#include "ParamBytes.h"
#include "ParamRange.h"
#include "ParamValue.h"
#include "TextEncoding.h"

#include <cstdlib>

namespace {

std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

} // namespace

std::vector<int> valueRows() {
    std::vector<int> rows;
    for (int row : optionListRows()) {
        if (row != factoryResetRow)
            rows.push_back(row);
    }
    return rows;
}

std::string paramSlug(const ParamInfo& row) {
    std::string slug;
    bool dash = false;
    for (const char c : lower(row.name)) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (dash && !slug.empty())
                slug += '-';
            slug += c;
            dash = false;
        } else {
            dash = true;
        }
    }
    return slug;
}

int findValueRow(const std::string& key, std::string& error) {
    const std::vector<int> rows = valueRows();
    char* end = nullptr;
    const long number = std::strtol(key.c_str(), &end, 10);
    if (!key.empty() && *end == 0) {
        for (int row : rows) {
            if (paramTable[row].index == number)
                return row;
        }
        error = "no parameter has the index " + key + " (`zephractl get` lists them)";
        return -1;
    }
    const std::string wanted = lower(key);
    for (int row : rows) {
        if (wanted == lower(paramTable[row].name) || wanted == paramSlug(paramTable[row]))
            return row;
    }
    std::vector<int> candidates;
    for (int row : rows) {
        if (!wanted.empty() && (startsWith(lower(paramTable[row].name), wanted) ||
                                startsWith(paramSlug(paramTable[row]), wanted)))
            candidates.push_back(row);
    }
    if (candidates.size() == 1)
        return candidates.front();
    if (candidates.empty()) {
        error = "no parameter is called '" + key + "' (`zephractl get` lists them)";
    } else {
        error = "'" + key + "' could be any of:";
        for (int row : candidates)
            error += "\n  " + paramSlug(paramTable[row]);
    }
    return -1;
}

std::string formatValueBytes(const ParamInfo& row, unsigned char high, unsigned char low) {
    const ParamBytes value = ParamBytes::ofNumber(row.size, high, low);
    return formatParamValue(row, value.first(), value.second());
}

std::string acceptedForm(const ParamInfo& row) {
    const std::string unit = utf8FromWindows1252(row.unit);
    const ParamRange range = paramRange(row);
    switch (row.type) {
    case ParamType::Clock:
        return "a time hh:mm:ss from 00:00:00 to 17:59:59, or Never";
    case ParamType::Real:
        return "a number from " + range.lowest + " to " + range.highest + " " + unit;
    case ParamType::Action:
        return "any text";
    case ParamType::Signed:
    case ParamType::Unsigned:
        break;
    }
    return "a whole number from " + range.lowest + " to " + range.highest + " " + unit;
}

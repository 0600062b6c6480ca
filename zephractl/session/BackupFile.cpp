#include "BackupFile.h"

#include "ParamBytes.h"
#include "ParamLookup.h"
#include "ParamTable.h"
#include "ParamValue.h"
#include "TextEncoding.h"

#include <cstdio>
#include <cstdlib>
#include <map>
#include <sstream>

namespace {

ScaleSet scaleSetOf(bool firmware2) {
    return firmware2 ? ScaleSet::firmware2 : ScaleSet::first;
}

std::string hexBytes(const ParamInfo& row, unsigned char b1, unsigned char b2) {
    char text[8];
    if (row.size == 2)
        std::snprintf(text, sizeof text, "%02X%02X", b1, b2);
    else
        std::snprintf(text, sizeof text, "%02X", b1);
    return text;
}

bool parseHexByte(const std::string& text, size_t at, unsigned char& byte) {
    unsigned value = 0;
    for (size_t i = at; i < at + 2; ++i) {
        const char c = text[i];
        value <<= 4;
        if (c >= '0' && c <= '9')
            value |= static_cast<unsigned>(c - '0');
        else if (c >= 'A' && c <= 'F')
            value |= static_cast<unsigned>(c - 'A' + 10);
        else if (c >= 'a' && c <= 'f')
            value |= static_cast<unsigned>(c - 'a' + 10);
        else
            return false;
    }
    byte = static_cast<unsigned char>(value);
    return true;
}

bool parseInt(const std::string& text, long& value) {
    char* end = nullptr;
    value = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == 0;
}

bool parseFirmware(const std::string& text, int& major, int& minor) {
    const auto dot = text.find('.');
    long high = 0, low = 0;
    if (dot == std::string::npos || !parseInt(text.substr(0, dot), high) ||
        !parseInt(text.substr(dot + 1), low) || high < 0 || high > 15 || low < 0 || low > 15)
        return false;
    major = static_cast<int>(high);
    minor = static_cast<int>(low);
    return true;
}

std::string rest(std::istringstream& words) {
    std::string text;
    std::getline(words >> std::ws, text);
    return text;
}

} // namespace

std::string valueInScaleSet(int row, unsigned char b1, unsigned char b2, bool firmware2) {
    return formatParamValue(paramRow(row, scaleSetOf(firmware2)), b1, b2);
}

bool parseInScaleSet(int row, const std::string& text, bool firmware2, unsigned char& b1,
                     unsigned char& b2) {
    unsigned char high = 0, low = 0;
    const bool accepted = parseParamValue(paramRow(row, scaleSetOf(firmware2)), text, high, low);
    const ParamBytes value = ParamBytes::ofNumber(paramTable[row].size, high, low);
    b1 = value.first();
    b2 = value.second();
    return accepted;
}

std::string writeBackup(const Backup& backup) {
    const bool firmware2 = backup.firmwareMajor >= 2;
    std::ostringstream out;
    out << "# Zephra supply settings, written by zephractl. `zephractl restore FILE` puts\n"
           "# them back. Lines: index, raw bytes (hexadecimal, high byte first), value,\n"
           "# unit, name.\n"
        << "zephractl-backup " << backupFormatVersion << '\n'
        << "date " << backup.date << '\n'
        << "firmware " << backup.firmwareMajor << '.' << backup.firmwareMinor << '\n'
        << "mode " << backup.mode << '\n'
        << "parameters " << backup.entries.size() << '\n';
    for (const BackupEntry& entry : backup.entries) {
        const ParamInfo& row = paramTable[entry.row];
        out << row.index << ' ' << hexBytes(row, entry.b1, entry.b2) << ' '
            << valueInScaleSet(entry.row, entry.b1, entry.b2, firmware2) << ' '
            << utf8FromWindows1252(row.unit) << ' ' << utf8FromWindows1252(row.name) << '\n';
    }
    out << "end\n";
    return out.str();
}

bool readBackup(const std::string& text, Backup& backup, std::string& error) {
    backup = Backup{};
    std::istringstream lines(text);
    std::string line;
    int number = 0;
    bool sawMagic = false, sawFirmware = false, sawEnd = false;
    long announced = -1;
    std::map<int, int> rowLines; // row -> line that gave it
    const auto fail = [&](const std::string& what) {
        error = "line " + std::to_string(number) + ": " + what;
        return false;
    };
    while (std::getline(lines, line)) {
        ++number;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        if (sawEnd)
            return fail("text after the 'end' line");
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (!sawMagic) {
            long version = 0;
            if (word != "zephractl-backup" || !parseInt(rest(words), version)) {
                error = "not a zephractl backup file (it does not begin with 'zephractl-backup')";
                return false;
            }
            if (version != backupFormatVersion)
                return fail("backup format " + std::to_string(version) +
                            " is not known to this zephractl (it reads format " +
                            std::to_string(backupFormatVersion) + ")");
            sawMagic = true;
            continue;
        }
        if (word == "end") {
            sawEnd = true;
            continue;
        }
        if (word == "date") {
            backup.date = rest(words);
            continue;
        }
        if (word == "firmware") {
            if (!parseFirmware(rest(words), backup.firmwareMajor, backup.firmwareMinor))
                return fail("the firmware version is not major.minor");
            sawFirmware = true;
            continue;
        }
        if (word == "mode") {
            long mode = 0;
            if (!parseInt(rest(words), mode) || mode < 0 || mode > 255)
                return fail("the mode is not a number from 0 to 255");
            backup.mode = static_cast<int>(mode);
            continue;
        }
        if (word == "parameters") {
            if (!parseInt(rest(words), announced) || announced < 0 || announced > paramRowCount)
                return fail("the parameter count is not a number");
            continue;
        }
        long index = 0;
        if (!parseInt(word, index))
            return fail("'" + word + "' is neither a header line nor a parameter's index");
        if (!sawFirmware || announced < 0)
            return fail("a parameter before the firmware and parameters lines");
        int row = -1;
        for (int candidate : valueRows()) {
            if (paramTable[candidate].index == index)
                row = candidate;
        }
        if (row < 0)
            return fail("index " + word + " is not a parameter that zephractl restores");
        if (const auto earlier = rowLines.find(row); earlier != rowLines.end())
            return fail("index " + word + " is given twice (first on line " +
                        std::to_string(earlier->second) + ")");
        rowLines[row] = number;
        const ParamInfo& info = paramTable[row];
        std::string raw, value, unit;
        words >> raw >> value >> unit;
        const std::string name = rest(words);
        BackupEntry entry;
        entry.row = row;
        entry.value = value;
        if (raw.size() != static_cast<size_t>(2 * info.size) || !parseHexByte(raw, 0, entry.b1) ||
            (info.size == 2 && !parseHexByte(raw, 2, entry.b2)))
            return fail("index " + word + " needs " + std::to_string(info.size) +
                        " raw byte(s) in hexadecimal, not '" + raw + "'");
        if (name != utf8FromWindows1252(info.name) || unit != utf8FromWindows1252(info.unit))
            return fail("index " + word + " is '" + info.name + "' with the unit " +
                        utf8FromWindows1252(info.unit) + ", not '" + name + "' in " + unit);
        const bool firmware2 = backup.firmwareMajor >= 2;
        const std::string shown = valueInScaleSet(row, entry.b1, entry.b2, firmware2);
        unsigned char back1 = 0, back2 = 0;
        if (!parseInScaleSet(row, shown, firmware2, back1, back2) || back1 != entry.b1 ||
            back2 != entry.b2)
            return fail("raw value " + raw + " of index " + word +
                        " is not one the parameter takes (" +
                        acceptedForm(paramRow(row, scaleSetOf(firmware2))) + ")");
        if (value != shown)
            return fail("index " + word + ": the value '" + value + "' is not what the raw bytes " +
                        raw + " show ('" + shown + "')");
        backup.entries.push_back(entry);
    }
    if (!sawMagic) {
        error = "not a zephractl backup file (it is empty)";
        return false;
    }
    if (!sawEnd || static_cast<long>(backup.entries.size()) != announced) {
        error = "the file is truncated: it announces " +
                std::to_string(announced < 0 ? 0 : announced) + " parameters, holds " +
                std::to_string(backup.entries.size()) + (sawEnd ? "" : " and has no 'end' line");
        return false;
    }
    return true;
}

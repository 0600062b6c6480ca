#include "ParamReference.h"

#include "ParamValue.h"

#include <sstream>
#include <string_view>
#include <vector>

namespace {

// "[V]" is shown next to the value field; in running text it is "V".
std::string plainUnit(std::string_view unit) {
    // The size test comes first because front and back need a text that is not empty. A unit
    // without both brackets is returned as it is.
    if (unit.size() >= 2 && unit.front() == '[' && unit.back() == ']')
        unit = unit.substr(1, unit.size() - 2);
    return std::string(unit);
}

// The table's texts are Windows-1252; the documentation is UTF-8.
std::string utf8FromWindows1252(std::string_view text) {
    // Unicode values for the bytes 0x80 to 0x9F, where Windows-1252 differs from Latin-1; bytes it
    // leaves undefined become U+FFFD. Outside this range the byte is its own code point.
    static const char16_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    std::string utf8;
    // The loop variable must be unsigned: as a signed char, a byte from 0x80 up would be negative
    // and miss the table.
    for (unsigned char c : text) {
        char32_t code = c >= 0x80 && c < 0xA0 ? high[c - 0x80] : c;
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            // Two bytes: 0xB0 becomes 0xC2 0xB0.
            utf8 += static_cast<char>(0xC0 | (code >> 6));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            // Three bytes: 0x80 maps to 0x20AC and becomes 0xE2 0x82 0xAC. No longer form is
            // needed, since the table holds 16-bit values.
            utf8 += static_cast<char>(0xE0 | (code >> 12));
            utf8 += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

// A table cell: UTF-8, with the characters that Markdown would take as markup
// escaped.
std::string cell(std::string_view text) {
    std::string escaped;
    for (char c : utf8FromWindows1252(text)) {
        // Looking at single bytes works after the conversion, because each byte of a longer UTF-8
        // sequence is 0x80 or above and cannot equal one of these characters.
        if (std::string_view("\\`*_<|").find(c) != std::string_view::npos)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Ends of 1.0 and 9.9 with the unit V give "1.0 to 9.9 V"; a clock row adds ", or" and its text
// for no timeout. Action rows have no ends to show and must not be passed.
std::string rangeText(const ParamInfo& row, const std::string& unit) {
    const ParamRange range = paramRange(row);
    std::string text = range.lowest + " to " + range.highest;
    if (!unit.empty())
        text += " " + unit;
    if (!range.noTimeout.empty())
        text += ", or " + range.noTimeout;
    return text;
}

// Fixed text, unlike the ranges and steps: a change to the parsing rules does not reach it and has
// to be made here as well.
const char* const intro =
    "The programmer's option list offers these settings of the supply, in this order. "
    "Choosing one reads its value from the supply into the value field; pressing Send "
    "stores the value typed there. The supply stores whole steps: a number between two "
    "steps is stored as the nearer one, and a number outside the range as the nearer end "
    "of the range, without a message. Only the first eight characters of a number count. "
    "Times are typed as hh:mm:ss with two digits each and hours up to 17, or as Never in "
    "any letter case. A time in another form, and a text that does not begin with a "
    "number, is refused with the message \"Invalid or too big value!\". The description "
    "is the text the programmer shows under the list.\n";

const char* const voltageIntro =
    "Supplies with firmware 2.0 and later (the programmer's caption then reads "
    "\"Zephra ver: 2.x\") measure voltages on another scale, so these settings have other "
    "ranges and steps there. The programmer changes to that scale with the first status "
    "report of such a supply.\n";

} // namespace

std::string parameterReferenceMarkdown() {
    std::vector<ParamInfo> first, second;
    for (int row = 0; row < paramRowCount; ++row) {
        first.push_back(paramRow(row, ScaleSet::first));
        second.push_back(paramRow(row, ScaleSet::firmware2));
    }

    std::vector<int> voltageRows, otherRows, commandRows;
    const std::vector<int> listed = optionListRows();
    for (int row : listed) {
        switch (paramGroup(row)) {
        case ParamGroup::voltages:
            voltageRows.push_back(row);
            break;
        case ParamGroup::timesCountsTemperatures:
            otherRows.push_back(row);
            break;
        case ParamGroup::commands:
            commandRows.push_back(row);
            break;
        }
    }

    std::ostringstream md;
    md << "# Parameter reference\n\n"
       << "<!-- Generated from the programmer's parameter table by zephra_paramdoc; do not "
          "edit.\n     Regenerate with: cmake --build <build folder> --target "
          "parameter_reference -->\n\n"
       << intro << '\n';

    md << "## " << paramGroupTitle(ParamGroup::voltages) << "\n\n" << voltageIntro << '\n';
    md << "| Parameter | Firmware below 2.0 | Firmware 2.0 and later | Description |\n"
       << "|---|---|---|---|\n";
    for (int row : voltageRows) {
        const std::string unit = plainUnit(first[row].unit);
        md << "| " << cell(first[row].name) << " | " << cell(rangeText(first[row], unit))
           << ", step " << cell(paramStep(first[row])) << ' ' << cell(unit) << " | "
           << cell(rangeText(second[row], unit)) << ", step " << cell(paramStep(second[row])) << ' '
           << cell(unit) << " | " << cell(first[row].description) << " |\n";
    }

    md << "\n## " << paramGroupTitle(ParamGroup::timesCountsTemperatures) << "\n\n"
       << "| Parameter | Unit | Range | Step | Description |\n"
       << "|---|---|---|---|---|\n";
    for (int row : otherRows) {
        md << "| " << cell(first[row].name) << " | " << cell(first[row].unit) << " | "
           << cell(rangeText(first[row], "")) << " | " << cell(paramStep(first[row])) << " | "
           << cell(first[row].description) << " |\n";
    }

    md << "\n## " << paramGroupTitle(ParamGroup::commands) << "\n\n"
       << "Send with one of these entries selected sends the command, whatever the value "
          "field holds.\n\n"
       << "| Parameter | Description |\n"
       << "|---|---|\n";
    for (int row : commandRows)
        md << "| " << cell(first[row].name) << " | " << cell(first[row].description) << " |\n";

    md << "\nThe supply keeps " << paramRowCount - static_cast<int>(listed.size())
       << " further settings that the programmer does not offer; they keep the values the "
          "supply has.\n";
    return md.str();
}

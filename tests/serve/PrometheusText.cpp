#include "PrometheusText.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

namespace {
bool nameStart(char c) {
    return std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == ':';
}
bool nameChar(char c) {
    return nameStart(c) || std::isdigit(static_cast<unsigned char>(c));
}

bool validName(const std::string& name, bool label) {
    if (name.empty() || !nameStart(name[0]) || (label && name[0] == ':'))
        return false;
    for (char c : name) {
        if (!nameChar(c) || (label && c == ':'))
            return false;
    }
    return true;
}

bool parseValue(const std::string& text, double& value) {
    if (text == "NaN" || text == "+Inf" || text == "-Inf" || text == "Inf") {
        value = text == "NaN" ? NAN : (text[0] == '-' ? -INFINITY : INFINITY);
        return true;
    }
    if (text.empty())
        return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return end == text.c_str() + text.size() && std::isfinite(value);
}

bool parseTimestamp(const std::string& text) {
    if (text.empty())
        return false;
    size_t start = text[0] == '-' ? 1 : 0;
    if (start == text.size())
        return false;
    for (size_t i = start; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    }
    return true;
}

// The family a sample name belongs to (histogram and summary suffixes).
std::string familyOf(const std::string& name, const std::map<std::string, std::string>& types) {
    for (const char* suffix : {"_bucket", "_sum", "_count"}) {
        const std::string s = suffix;
        if (name.size() > s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            const std::string base = name.substr(0, name.size() - s.size());
            auto type = types.find(base);
            if (type != types.end() && (type->second == "histogram" || type->second == "summary"))
                return base;
        }
    }
    return name;
}
} // namespace

PrometheusParse parsePrometheusText(const std::string& text) {
    PrometheusParse result;
    auto fail = [&](int line, const std::string& what) {
        result.errors.push_back("line " + std::to_string(line) + ": " + what);
    };
    if (text.empty() || text.back() != '\n')
        fail(0, "the text must end with a line feed");

    std::set<std::string> helped, finishedFamilies, sampled;
    std::string currentFamily;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line.empty())
            continue;
        if (line[0] == '#') {
            std::istringstream words(line.substr(1));
            std::string keyword, name;
            words >> keyword >> name;
            if (keyword != "HELP" && keyword != "TYPE")
                continue; // a comment
            if (!validName(name, false)) {
                fail(number, "bad metric name in " + keyword);
                continue;
            }
            if (keyword == "HELP") {
                if (!helped.insert(name).second)
                    fail(number, "second HELP for " + name);
                continue;
            }
            std::string type, extra;
            words >> type >> extra;
            if (type != "counter" && type != "gauge" && type != "histogram" && type != "summary" &&
                type != "untyped")
                fail(number, "unknown type '" + type + "'");
            else if (!extra.empty())
                fail(number, "text after the type");
            if (result.types.count(name))
                fail(number, "second TYPE for " + name);
            if (sampled.count(name))
                fail(number, "TYPE of " + name + " after its samples");
            result.types[name] = type;
            continue;
        }

        // name{labels} value [timestamp]
        size_t i = 0;
        while (i < line.size() && nameChar(line[i]))
            ++i;
        const std::string name = line.substr(0, i);
        if (!validName(name, false)) {
            fail(number, "bad metric name");
            continue;
        }
        std::string labels;
        std::set<std::string> labelNames;
        bool bad = false;
        if (i < line.size() && line[i] == '{') {
            const size_t open = i++;
            for (;;) {
                while (i < line.size() && line[i] == ' ')
                    ++i;
                if (i < line.size() && line[i] == '}')
                    break;
                size_t start = i;
                while (i < line.size() && nameChar(line[i]))
                    ++i;
                const std::string label = line.substr(start, i - start);
                if (!validName(label, true) || !labelNames.insert(label).second ||
                    i >= line.size() || line[i] != '=' || i + 1 >= line.size() ||
                    line[i + 1] != '"') {
                    bad = true;
                    break;
                }
                i += 2;
                while (i < line.size() && line[i] != '"') {
                    if (line[i] == '\\') {
                        if (i + 1 >= line.size() ||
                            std::string("\\\"n").find(line[i + 1]) == std::string::npos) {
                            bad = true;
                            break;
                        }
                        ++i;
                    }
                    ++i;
                }
                if (bad || i >= line.size()) {
                    bad = true;
                    break;
                }
                ++i; // closing quote
                if (i < line.size() && line[i] == ',')
                    ++i;
                else if (i >= line.size() || line[i] != '}') {
                    bad = true;
                    break;
                }
            }
            if (bad || i >= line.size()) {
                fail(number, "bad label set");
                continue;
            }
            labels = line.substr(open, i - open + 1);
            ++i;
        }
        if (i >= line.size() || line[i] != ' ') {
            fail(number, "no value after the name");
            continue;
        }
        std::istringstream rest(line.substr(i));
        std::string valueText, timestamp, extra;
        rest >> valueText >> timestamp >> extra;
        double value = 0;
        if (!parseValue(valueText, value)) {
            fail(number, "bad value '" + valueText + "'");
            continue;
        }
        if (!timestamp.empty() && !parseTimestamp(timestamp))
            fail(number, "bad timestamp");
        if (!extra.empty())
            fail(number, "text after the timestamp");

        const std::string family = familyOf(name, result.types);
        if (family != currentFamily) {
            if (finishedFamilies.count(family))
                fail(number, "samples of " + family + " are not in one group");
            if (!currentFamily.empty())
                finishedFamilies.insert(currentFamily);
            currentFamily = family;
        }
        sampled.insert(family);
        if (!result.samples.emplace(name + labels, value).second)
            fail(number, "repeated series " + name + labels);
    }
    return result;
}

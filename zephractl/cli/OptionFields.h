#pragma once

#include "Cli.h"

#include <optional>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

// A command's options as the fields of a struct of its own (Given): each
// entry of its table is an option's help and the field its value goes to.
// The command reads fields, so a misspelt one does not compile, and the
// command line is looked up through the table alone. A struct made of
// others' (serve's of MQTT's) takes their tables with `widened`.
template <class Given> struct OptionField {
    using Flag = bool Given::*;
    using Text = std::optional<std::string> Given::*; // the last value given
    using Texts = std::vector<std::string> Given::*;  // every value, in order
    OptionSpec spec;
    std::variant<Flag, Text, Texts> field;
};

template <class Given> using OptionFields = std::vector<OptionField<Given>>;

// The table's options, as the command table lists them.
template <class Given> std::vector<OptionSpec> optionSpecs(const OptionFields<Given>& fields) {
    std::vector<OptionSpec> specs;
    for (const OptionField<Given>& entry : fields)
        specs.push_back(entry.spec);
    return specs;
}

// A part's table as one of the struct that holds the part as a base.
template <class Whole, class Part> OptionFields<Whole> widened(const OptionFields<Part>& fields) {
    static_assert(std::is_base_of_v<Part, Whole>);
    OptionFields<Whole> wide;
    for (const OptionField<Part>& entry : fields)
        std::visit(
            [&](auto field) {
                using Member = std::remove_reference_t<decltype(std::declval<Part&>().*field)>;
                wide.push_back({entry.spec, static_cast<Member Whole::*>(field)});
            },
            entry.field);
    return wide;
}

// Joins tables: serve's own, then its parts'.
template <class Given>
OptionFields<Given> joined(OptionFields<Given> first, const OptionFields<Given>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// Whether the entry's option was given.
template <class Given> bool isGiven(const Given& given, const OptionField<Given>& entry) {
    if (const auto* flag = std::get_if<typename OptionField<Given>::Flag>(&entry.field))
        return given.*(*flag);
    if (const auto* text = std::get_if<typename OptionField<Given>::Text>(&entry.field))
        return (given.*(*text)).has_value();
    return !(given.*std::get<typename OptionField<Given>::Texts>(entry.field)).empty();
}

namespace optionFieldsDetail {
// Out of line: inlined into a struct that has no field of the kind, g++ 12
// warns of the branch it cannot see is never taken (-Warray-bounds).
template <class Given>
[[gnu::noinline]] void store(Given& given, const typename OptionField<Given>::Text& field,
                             const std::string& value) {
    given.*field = value;
}
template <class Given>
[[gnu::noinline]] void store(Given& given, const typename OptionField<Given>::Texts& field,
                             const std::vector<std::string>& values) {
    given.*field = values;
}
} // namespace optionFieldsDetail

// The fields of the options given on the command line; the others keep the
// struct's defaults. Options not in the table are left alone.
template <class Given>
Given givenOptions(const Invocation& invocation, const OptionFields<Given>& fields) {
    Given given{};
    for (const OptionField<Given>& entry : fields) {
        const auto last = invocation.options.find(entry.spec.name);
        if (last == invocation.options.end())
            continue;
        if (const auto* flag = std::get_if<typename OptionField<Given>::Flag>(&entry.field)) {
            given.*(*flag) = true;
        } else if (const auto* text =
                       std::get_if<typename OptionField<Given>::Text>(&entry.field)) {
            optionFieldsDetail::store(given, *text, last->second);
        } else {
            const auto all = invocation.repeated.find(entry.spec.name);
            optionFieldsDetail::store(
                given, std::get<typename OptionField<Given>::Texts>(entry.field),
                all != invocation.repeated.end() ? all->second
                                                 : std::vector<std::string>{last->second});
        }
    }
    return given;
}

// The command line that gives these fields again, in the table's order: a
// flag by its name, a value as "--name VALUE", an optional value as
// "--name=VALUE" (or the name alone when empty).
template <class Given>
std::vector<std::string> optionArguments(const Given& given, const OptionFields<Given>& fields) {
    std::vector<std::string> arguments;
    for (const OptionField<Given>& entry : fields) {
        const OptionSpec& spec = entry.spec;
        std::vector<std::string> values;
        if (const auto* flag = std::get_if<typename OptionField<Given>::Flag>(&entry.field)) {
            if (given.*(*flag))
                arguments.push_back(spec.name);
            continue;
        }
        if (const auto* text = std::get_if<typename OptionField<Given>::Text>(&entry.field)) {
            if (const std::optional<std::string>& value = given.*(*text))
                values.push_back(*value);
        } else {
            values = given.*std::get<typename OptionField<Given>::Texts>(entry.field);
        }
        const bool optional = spec.valueName != nullptr && spec.valueName[0] == '[';
        for (const std::string& value : values) {
            if (optional && value.empty())
                arguments.push_back(spec.name);
            else if (optional)
                arguments.push_back(std::string(spec.name) + "=" + value);
            else
                arguments.insert(arguments.end(), {spec.name, value});
        }
    }
    return arguments;
}

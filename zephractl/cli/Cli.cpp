#include "Cli.h"

#include "ExitCodes.h"
#include "ZephractlVersion.h"

#include <algorithm>
#include <cstdlib>
#include <iomanip>
#include <ostream>

namespace {

const std::vector<OptionSpec> globalOptions = {
    {"--device", "PATH", "the supply at PATH (as `zephractl list` shows it); needed with several"},
    {"--timeout", "MS", "how long to wait for each reply of the supply (default 1000)"},
    {"--help", nullptr, "show this help"},
};

bool looksLikeOption(const std::string& argument) {
    if (argument.size() < 2 || argument[0] != '-')
        return false;
    // Negative numbers are values: `set "Minimum temperature" -10`.
    const char next = argument[1];
    return !(next >= '0' && next <= '9') && next != '.';
}

const OptionSpec* findOption(const std::vector<OptionSpec>& options, const std::string& name) {
    for (const OptionSpec& option : options) {
        if (name == option.name)
            return &option;
    }
    return nullptr;
}

void printOptions(std::ostream& out, const std::vector<OptionSpec>& options) {
    for (const OptionSpec& option : options) {
        std::string left = option.name;
        if (option.valueName != nullptr)
            left += std::string(" ") + option.valueName;
        out << "  " << std::left << std::setw(22) << left << ' ' << option.help << '\n';
    }
}

void printMainHelp(std::ostream& out) {
    out << "Usage: zephractl [--device PATH] [--timeout MS] COMMAND [ARGUMENTS]\n"
           "\n"
           "The Zephra supply from a terminal.\n"
           "\n"
           "Commands:\n";
    for (const Command& command : commandTable())
        out << "  " << std::left << std::setw(10) << command.name << ' ' << command.summary << '\n';
    out << "\nOptions (also after the command):\n";
    printOptions(out, globalOptions);
    out << "  --version              show the version\n"
           "\n"
           "`zephractl COMMAND --help` describes a command. Exit codes: 0 done, 1 failed\n"
           "(refused value, invalid file, read-back mismatch, reset not confirmed), 2\n"
           "usage error, 3 no supply or several without --device, 4 supply did not\n"
           "answer, 5 supply disconnected, 6 restore interrupted after writing some\n"
           "values.\n";
}

void printCommandHelp(std::ostream& out, const Command& command) {
    out << "Usage: zephractl " << command.name;
    if (!command.options.empty())
        out << " [OPTIONS]";
    if (*command.arguments != 0)
        out << ' ' << command.arguments;
    out << "\n\n" << command.summary << '\n';
    if (*command.description != 0)
        out << '\n' << command.description;
    if (!command.options.empty()) {
        out << "\nOptions:\n";
        printOptions(out, command.options);
    }
    out << "\nGlobal options:\n";
    printOptions(out, globalOptions);
}

const Command* findCommand(const std::string& name) {
    for (const Command& command : commandTable()) {
        if (name == command.name)
            return &command;
    }
    return nullptr;
}

int usageError(CliIo& io, const std::string& message, const Command* command) {
    io.err << "zephractl: " << message << '\n'
           << "Try 'zephractl " << (command != nullptr ? std::string(command->name) + " " : "")
           << "--help'.\n";
    return exitUsage;
}

bool parseTimeout(const std::string& text, int& timeoutMs) {
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != 0 || value < 1 || value > 600000)
        return false;
    timeoutMs = static_cast<int>(value);
    return true;
}

} // namespace

int runCli(const std::vector<std::string>& arguments, CliIo& io) {
    Invocation invocation{io, {}, {}, {}, {}};
    // A line that names such a command anywhere: its errors quote nothing typed.
    const bool quiet = std::any_of(arguments.begin(), arguments.end(), [](const std::string& word) {
        const Command* named = findCommand(word);
        return named != nullptr && named->quietArguments;
    });
    const auto quoted = [quiet](const std::string& typed) {
        return quiet ? std::string() : " '" + typed + "'";
    };
    const Command* command = nullptr;
    bool help = false;
    bool optionsEnded = false;
    for (size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        if (optionsEnded || !looksLikeOption(argument)) {
            if (command == nullptr) {
                command = findCommand(argument);
                if (command == nullptr) {
                    std::string names;
                    for (const Command& known : commandTable())
                        names += std::string(names.empty() ? "" : ", ") + known.name;
                    return usageError(
                        io, "unknown command" + quoted(argument) + " (commands: " + names + ")",
                        nullptr);
                }
            } else {
                invocation.arguments.push_back(argument);
            }
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--version") {
            io.out << "zephractl " << zephractlVersion << '\n';
            return exitOk;
        }
        if (argument == "-h")
            argument = "--help";
        std::string value;
        bool inlineValue = false;
        if (const auto equals = argument.find('='); equals != std::string::npos) {
            value = argument.substr(equals + 1);
            argument.resize(equals);
            inlineValue = true;
        }
        const OptionSpec* spec = findOption(globalOptions, argument);
        const bool global = spec != nullptr;
        if (spec == nullptr && command != nullptr)
            spec = findOption(command->options, argument);
        if (spec == nullptr) {
            std::string accepted;
            for (const auto* list :
                 {&globalOptions, command != nullptr ? &command->options : nullptr}) {
                for (size_t k = 0; list != nullptr && k < list->size(); ++k)
                    accepted += std::string(accepted.empty() ? "" : ", ") + (*list)[k].name;
            }
            return usageError(
                io, "unknown option" + quoted(argument) + " (accepted: " + accepted + ")", command);
        }
        if (spec->valueName == nullptr && inlineValue)
            return usageError(io, "option '" + argument + "' takes no value", command);
        // A value name in brackets ("[PORT]") is optional: given as --name=value,
        // or as the next word where that word cannot be a positional argument
        // (the command takes none) nor an option.
        const bool optionalValue = spec->valueName != nullptr && spec->valueName[0] == '[';
        if (spec->valueName != nullptr && !inlineValue && !optionalValue) {
            if (i + 1 >= arguments.size())
                return usageError(io, "option '" + argument + "' needs a value " + spec->valueName,
                                  command);
            value = arguments[++i];
        }
        if (optionalValue && !inlineValue && command != nullptr && *command->arguments == 0 &&
            i + 1 < arguments.size() && !looksLikeOption(arguments[i + 1]))
            value = arguments[++i];
        if (argument == "--help") {
            help = true;
        } else if (argument == "--device") {
            invocation.global.device = value;
        } else if (argument == "--timeout") {
            if (!parseTimeout(value, invocation.global.timeoutMs))
                return usageError(io,
                                  "--timeout takes milliseconds from 1 to 600000" +
                                      (quiet ? std::string() : ", not '" + value + "'"),
                                  command);
        } else if (!global) {
            invocation.options[argument] = value;
            invocation.repeated[argument].push_back(value);
        }
    }
    if (help) {
        if (command != nullptr)
            printCommandHelp(io.out, *command);
        else
            printMainHelp(io.out);
        return exitOk;
    }
    if (command == nullptr) {
        printMainHelp(io.err);
        return exitUsage;
    }
    return command->run(invocation);
}

// Shared by the commands: a usage error of the command being run.
int commandUsageError(Invocation& invocation, const char* commandName, const std::string& message) {
    return usageError(invocation.io, message, findCommand(commandName));
}

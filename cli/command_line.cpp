#include "cli/command_line.h"

#include <cstdio>
#include <limits>

#include "cli/text.h"

namespace Kestrow::Cli {
namespace {

const Option* FindOption(const Command& command, std::string_view name) {
    for (const Option& option : command.options) {
        if (option.name == name) return &option;
    }
    return nullptr;
}

// "A, B and C".
std::string Listed(const std::vector<std::string_view>& names) {
    std::string listed;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) listed += i + 1 == names.size() ? " and " : ", ";
        listed += names[i];
    }
    return listed;
}

}  // namespace

std::string ArgumentSynopsis(const Command& command) {
    std::string synopsis(command.name);
    for (std::size_t i = 0; i < command.arguments.size(); ++i) {
        const std::string argument(command.arguments[i]);
        synopsis += i < command.RequiredArguments() ? " " + argument : " [" + argument + "]";
    }
    return synopsis;
}

std::string OptionSynopsis(const Option& option) {
    std::string synopsis(option.name);
    if (!option.value.empty()) synopsis += " " + std::string(option.value);
    return synopsis;
}

std::string Synopsis(const Command& command) {
    std::string synopsis = ArgumentSynopsis(command);
    for (const Option& option : command.options) synopsis += " [" + OptionSynopsis(option) + "]";
    return synopsis;
}

std::optional<Invocation> Read(const Command& command, const std::vector<Argument>& arguments,
                               std::string& error) {
    Invocation invocation;
    invocation.command = &command;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& given = arguments[i].utf8;
        if (optionsEnded || given.rfind("--", 0) != 0) {
            invocation.arguments.push_back(arguments[i]);
            continue;
        }
        if (given == "--") {
            optionsEnded = true;
            continue;
        }
        const std::size_t equals = given.find('=');
        const std::string name = given.substr(0, equals);
        const Option* option = FindOption(command, name);
        if (option == nullptr) {
            error = "unknown option '" + Shown(name) + "'";
            return std::nullopt;
        }
        Argument value;
        if (option->value.empty()) {
            if (equals != std::string::npos) {
                error = name + " takes no value, got '" + Shown(given.substr(equals + 1)) + "'";
                return std::nullopt;
            }
        } else if (equals != std::string::npos) {
            // The value after '=', in both spellings: the UTF-16 text has the
            // '=' at the same place, since what comes before it is ASCII.
            value.utf8 = given.substr(equals + 1);
            const WideString& text = arguments[i].text;
            value.text = text.substr(text.find(static_cast<WideString::value_type>('=')) + 1);
        } else if (i + 1 < arguments.size()) {
            value = arguments[++i];
        } else {
            error = name + " needs a value (" + std::string(option->value) + ")";
            return std::nullopt;
        }
        invocation.options[option->name] = value;
    }
    const std::size_t required = command.RequiredArguments();
    if (invocation.arguments.size() < required) {
        const std::vector<std::string_view> missing(
            command.arguments.begin() + static_cast<std::ptrdiff_t>(invocation.arguments.size()),
            command.arguments.begin() + static_cast<std::ptrdiff_t>(required));
        error = "needs " + Listed(missing);
        return std::nullopt;
    }
    if (invocation.arguments.size() > command.arguments.size()) {
        const std::string& extra = invocation.arguments[command.arguments.size()].utf8;
        error = command.arguments.empty()
                    ? "takes no arguments, got '" + Shown(extra) + "'"
                    : "takes at most " + std::to_string(command.arguments.size()) +
                          (command.arguments.size() == 1 ? " argument" : " arguments") + ", got '" +
                          Shown(extra) + "' after them";
        return std::nullopt;
    }
    return invocation;
}

int UsageError(const Command& command, const std::string& message) {
    std::fprintf(stderr, "kestrow: %.*s: %s\nusage: kestrow %s\n",
                 static_cast<int>(command.name.size()), command.name.data(), message.c_str(),
                 Synopsis(command).c_str());
    return kUsageError;
}

int Failed(const std::string& message) {
    std::fprintf(stderr, "kestrow: %s\n", message.c_str());
    return kFailed;
}

std::optional<std::int32_t> StrictInteger(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::string_view digits = negative ? text.substr(1) : text;
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    long long value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
    }
    if (negative) value = -value;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<std::int32_t>(value);
}

}  // namespace Kestrow::Cli

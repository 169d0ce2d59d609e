// The tool's commands and how a command line is read against them: a command
// of one or two words, its arguments in order, and its options, given as
// --name VALUE or --name=VALUE (a flag without a value), in any order among
// the arguments; "--" ends the options. COMMAND --help prints the command's
// help.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrow/ManagedLocale.h>

namespace Kestrow::Cli {

// The tool's exit statuses.
constexpr int kDone = 0;
constexpr int kFailed = 1;      // the work was not done, or its output could not be written
constexpr int kUsageError = 2;  // the command line was wrong

// One argument of the command line: as the library takes it, and as the
// terminal shows it.
struct Argument {
    WideString text;
    std::string utf8;
};

// The arguments after the program's name, in UTF-16, as the platform gives
// them (arguments_posix.cpp, arguments_win32.cpp).
std::vector<Argument> CommandLineArguments(int argc, char** argv);

struct Option {
    std::string_view name;   // "--country"
    std::string_view value;  // "NAME"; empty for a flag
    std::string_view help;
};

struct Invocation;

struct Command {
    std::string_view name;  // "transfer start"
    std::vector<std::string_view> arguments;
    std::size_t optionalArguments;  // how many of the last arguments may be left out
    std::vector<Option> options;
    std::string_view summary;
    std::string_view help;  // what COMMAND --help says besides the synopsis and the options
    int (*run)(ManagedLocale& locale, const Invocation& invocation);

    std::size_t RequiredArguments() const { return arguments.size() - optionalArguments; }
};

// What a command line asks: the command, its arguments, and the options given.
struct Invocation {
    const Command* command = nullptr;
    std::vector<Argument> arguments;
    std::map<std::string_view, Argument> options;

    const Argument* OptionValue(std::string_view name) const {
        const auto found = options.find(name);
        return found == options.end() ? nullptr : &found->second;
    }
    bool Has(std::string_view name) const { return options.count(name) != 0; }
};

// The command and its arguments: "transfer start URL LOCAL PROGRAM NAME [PARAM]".
std::string ArgumentSynopsis(const Command& command);
// The option and its value: "--app-id ID".
std::string OptionSynopsis(const Option& option);
// The command, its arguments and its options: "registration [--app-id ID] ...".
std::string Synopsis(const Command& command);

// Reads the arguments after the command's words; nothing, with a message of
// what is wrong in error, when they do not fit the command.
std::optional<Invocation> Read(const Command& command, const std::vector<Argument>& arguments,
                               std::string& error);

// Prints "kestrow: COMMAND: MESSAGE" and the command's synopsis on standard
// error; kUsageError.
int UsageError(const Command& command, const std::string& message);

// Prints "kestrow: MESSAGE" on standard error; kFailed.
int Failed(const std::string& message);

// A whole integer of 32 bits, in decimal, with a minus sign at most: no
// blanks, no plus sign, nothing after it.
std::optional<std::int32_t> StrictInteger(std::string_view text);

}  // namespace Kestrow::Cli

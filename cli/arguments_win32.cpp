// Windows: the command line in UTF-16, as the system keeps it, so that every
// name reaches the library whole (the narrow arguments of main hold only
// what the ANSI code page holds).
#include "cli/command_line.h"
#include "cli/text.h"
#include "platform/platform.h"

namespace Kestrow::Cli {

std::vector<Argument> CommandLineArguments(int, char**) {
    std::vector<Argument> arguments;
    int count = 0;
    LPWSTR* words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (words == nullptr) return arguments;
    for (int i = 1; i < count; ++i) {
        const WideString wide(words[i]);
        arguments.push_back({wide, Utf8(wide)});
    }
    LocalFree(words);
    return arguments;
}

}  // namespace Kestrow::Cli

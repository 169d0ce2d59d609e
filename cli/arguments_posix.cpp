// Linux: the arguments are bytes in the locale's code set, which the library
// takes narrow text in too.
#include "cli/command_line.h"
#include "cli/text.h"
#include "platform/platform.h"

namespace Kestrow::Cli {

std::vector<Argument> CommandLineArguments(int argc, char** argv) {
    std::vector<Argument> arguments;
    for (int i = 1; i < argc; ++i) {
        const std::string_view narrow = argv[i];
        WideString wide;
        if (!narrow.empty()) {
            const int size = static_cast<int>(narrow.size());
            const int units = MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, nullptr, 0);
            wide.resize(static_cast<std::size_t>(units > 0 ? units : 0));
            MultiByteToWideChar(CP_ACP, 0, narrow.data(), size, wide.data(), units);
        }
        arguments.push_back({wide, Utf8(wide)});
    }
    return arguments;
}

}  // namespace Kestrow::Cli

// Starting programs from Windows command lines.
#pragma once

#include <string>
#include <vector>

#include "platform/platform.h"

namespace Kestrow::Posix {

// A command line split as Windows' C runtime splits it: the program name
// first, then the arguments.
std::vector<std::string> SplitCommandLine(const char* commandLine);
// Arguments alone, with the rules for everything after the program name.
std::vector<std::string> SplitArguments(const char* text);

struct StandardHandles {
    bool use = false;                                 // else the child shares ours
    HANDLE handles[3] = {nullptr, nullptr, nullptr};  // input, output, error; null: none
};

// Starts arguments[0] with the arguments, in the given Windows folder (null:
// ours); a process handle, or null with the Windows error in error.
HANDLE Spawn(const std::vector<std::string>& arguments, const StandardHandles& standard,
             const char* windowsDirectory, DWORD& error);

}  // namespace Kestrow::Posix

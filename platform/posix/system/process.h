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

// The standard input, output and error of a child: ours, none at all
// (/dev/null), or the handles given (a null handle: none).
struct StandardHandles {
    enum class Kind { kShared, kNone, kGiven } kind = Kind::kShared;
    HANDLE handles[3] = {nullptr, nullptr, nullptr};
};

// Starts arguments[0] with the arguments, in the given Windows folder (null:
// ours); a process handle, or null with the Windows error in error. Only a
// program that no one but its owner (the caller or root) may write is run.
HANDLE Spawn(const std::vector<std::string>& arguments, const StandardHandles& standard,
             const char* windowsDirectory, DWORD& error);

}  // namespace Kestrow::Posix

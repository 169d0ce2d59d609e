// The user's lock of one of the maker's tools. The tools' files in the
// temporary folder have fixed names (the output file, and the copy of the
// system-information tool), so the processes of one user that run a tool at
// once would overwrite one another's: a source holds the tool's lock from
// before it copies or starts the tool until it has read the tool's output.
#pragma once

#include "platform/platform.h"

namespace Kestrow {

// Waits for the lock of the name ("Local\NAME", of the user's session) and
// holds it for its scope. Without the lock (the platform makes no mutex of
// the name) the tool runs all the same, as it would alone.
class ToolLock {
public:
    explicit ToolLock(const char* name);
    ~ToolLock();
    ToolLock(const ToolLock&) = delete;
    ToolLock& operator=(const ToolLock&) = delete;

private:
    HANDLE mutex_;
};

}  // namespace Kestrow

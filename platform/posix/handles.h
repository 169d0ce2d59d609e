// The objects behind the POSIX layer's handles.
#pragma once

#include <sys/types.h>

#include "platform/platform.h"

namespace Kestrow::Posix {

struct HandleObject {
    enum class Kind { kFile, kPipe, kProcess, kThread } kind;
    int fd = -1;         // files and pipe ends
    pid_t pid = -1;      // processes
    bool ended = false;  // the process has ended and been reaped
};

inline HANDLE MakeHandle(HandleObject object) { return new HandleObject(object); }

// The object of a handle, or null (with the last error set) when the handle
// is not one of ours or not of a kind that the caller can use.
HandleObject* Object(HANDLE handle);

// Waits for a process to end, at most the given time; true once it has.
bool WaitForProcess(HandleObject& process, DWORD milliseconds);

}  // namespace Kestrow::Posix

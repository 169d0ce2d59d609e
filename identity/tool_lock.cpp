#include "identity/tool_lock.h"

namespace Kestrow {

ToolLock::ToolLock(const char* name) : mutex_(CreateMutexA(nullptr, FALSE, name)) {
    if (mutex_ == nullptr) return;
    // A mutex that its owner left when it ended (WAIT_ABANDONED) is this
    // thread's all the same: the tool's files are what that run left, which a
    // run of the tool replaces.
    const DWORD waited = WaitForSingleObject(mutex_, INFINITE);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {
        CloseHandle(mutex_);
        mutex_ = nullptr;
    }
}

ToolLock::~ToolLock() {
    if (mutex_ == nullptr) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
}

}  // namespace Kestrow

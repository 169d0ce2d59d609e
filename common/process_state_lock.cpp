#include "common/process_state_lock.h"

#include "platform/platform.h"

namespace Kestrow {
namespace {

// A critical section, which every Windows has (the toolchain's runtime for
// Windows XP has no std::mutex). It is made by the first thread that asks for
// it, while the others wait (a static's initialisation runs once), and kept
// for as long as the library is loaded.
struct Section {
    CRITICAL_SECTION section;
    Section() { InitializeCriticalSection(&section); }
};

CRITICAL_SECTION& ProcessStateSection() {
    static Section made;
    return made.section;
}

}  // namespace

ProcessStateLock::ProcessStateLock() { EnterCriticalSection(&ProcessStateSection()); }

ProcessStateLock::~ProcessStateLock() { LeaveCriticalSection(&ProcessStateSection()); }

}  // namespace Kestrow

// The lock of what the library keeps for the whole process: the identity
// record, which a registration request fills and then sends, and the country
// list, which the platform's enumeration fills through a callback without a
// context. One request or one list is made at a time; every other thread that
// asks for one meanwhile waits.
#pragma once

namespace Kestrow {

// Holds the lock for its scope. A thread that holds it may take it again.
class ProcessStateLock {
public:
    ProcessStateLock();
    ~ProcessStateLock();
    ProcessStateLock(const ProcessStateLock&) = delete;
    ProcessStateLock& operator=(const ProcessStateLock&) = delete;
};

}  // namespace Kestrow

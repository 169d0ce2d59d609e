// The POSIX layer's handles: numbers that name objects in a table of the
// process. A number is never given out twice, so a stale handle, or one that
// the layer never gave out, names nothing and fails with ERROR_INVALID_HANDLE.
#pragma once

#include <sys/types.h>
#if __has_include(<sys/single_threaded.h>)
#include <sys/single_threaded.h>
#define KESTROW_KNOWS_SINGLE_THREADED 1
#endif

#include <memory>
#include <mutex>

#include "platform/platform.h"

namespace Kestrow::Posix {

struct Token;
struct Mutex;
struct Event;

// What a file or pipe end holds for its callers, so that a caller's small
// reads and writes are not each a call of the system: bytes read from a pipe
// ahead of the reads, and bytes written to a file behind the writes (they
// reach the file when 64 KiB have gathered, and when the handle is closed).
// Its lock serializes the calls on one handle, as Windows does.
struct Stream {
    static constexpr std::size_t kBytes = 64 * 1024;
    std::mutex lock;
    std::unique_ptr<char[]> ahead;  // kBytes, made (not cleared) at the first read
    std::size_t aheadFrom = 0;      // the bytes read ahead and not yet given
    std::size_t aheadEnd = 0;
    std::unique_ptr<char[]> behind;  // kBytes, made at the first small write
    std::size_t behindEnd = 0;       // the bytes written behind
};

// Holds a stream's lock for a scope. While the process has but one thread,
// no other call can overlap this one, and the lock is not taken (the C
// library skips its own streams' locks then too); a thread that this call
// does not start cannot appear before it ends.
class StreamLock {
public:
    explicit StreamLock(Stream& stream) {
#ifdef KESTROW_KNOWS_SINGLE_THREADED
        if (__libc_single_threaded) return;
#endif
        stream.lock.lock();
        held_ = &stream.lock;
    }
    ~StreamLock() {
        if (held_ != nullptr) held_->unlock();
    }
    StreamLock(const StreamLock&) = delete;
    StreamLock& operator=(const StreamLock&) = delete;

private:
    std::mutex* held_ = nullptr;
};

struct HandleObject {
    enum class Kind { kFile, kPipe, kProcess, kThread, kToken, kMutex, kEvent } kind;
    int fd = -1;                                   // files and pipe ends
    pid_t pid = -1;                                // processes
    bool ended = false;                            // the process has ended and been reaped
    std::shared_ptr<const Token> token = nullptr;  // tokens
    DWORD access = 0;                              // the rights a token was opened with
    std::shared_ptr<Stream> stream = nullptr;      // files and pipe ends
    std::shared_ptr<Mutex> mutex = nullptr;        // mutexes (see synchronization.cpp)
    std::shared_ptr<Event> event = nullptr;        // events (see synchronization.cpp)
};

// Enters the object in the table; its new handle.
HANDLE MakeHandle(HandleObject object);

// The object of a handle, or null (with the last error set) when the table
// holds none under it. The object stays valid while the caller holds it, even
// if another thread closes the handle meanwhile.
std::shared_ptr<HandleObject> Object(HANDLE handle);

// The same, without a lock, for the calls that one handle gets again and
// again (reads and writes): each thread remembers the handles it used lately
// until a handle is closed. The object stays valid until the calling thread
// looks up another handle, which the caller must not do while it uses it.
HandleObject* UsedObject(HANDLE handle);

// Takes the object out of the table: the handle names nothing from now on.
std::shared_ptr<HandleObject> RemoveObject(HANDLE handle);

// How many handles of the kind the table holds.
std::size_t CountObjects(HandleObject::Kind kind);

// Waits for a process to end, at most the given time; true once it has.
bool WaitForProcess(HandleObject& process, DWORD milliseconds);

}  // namespace Kestrow::Posix

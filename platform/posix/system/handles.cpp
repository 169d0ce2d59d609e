#include "platform/posix/system/handles.h"

#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <mutex>
#include <unordered_map>

namespace Kestrow::Posix {
namespace {

// How many handles have been closed. A thread's recent handles stay good
// while it is unchanged: handles are never given out twice, so only a close
// can make one of them name nothing.
std::atomic<std::uint64_t> closings{0};

// The handles that the thread used lately, with their objects: good while
// closings still has the value recentClosings kept when they were looked up.
// Each handle has one place, by its number, so that the handles made one
// after the other for one task (a pipe's ends, a process, a file) have places
// of their own.
struct Used {
    std::uintptr_t key = 0;
    std::shared_ptr<HandleObject> object;
};
constexpr std::size_t kRecent = 8;
thread_local Used recent[kRecent];
thread_local std::uint64_t recentClosings = 0;

Used& Place(std::uintptr_t key) { return recent[(key / 4) % kRecent]; }

// The object of a handle among the thread's recent ones, or null.
HandleObject* RecentObject(std::uintptr_t key) {
    const Used& used = Place(key);
    if (used.key != key || recentClosings != closings.load(std::memory_order_acquire)) {
        return nullptr;
    }
    return used.object.get();
}

class HandleTable {
public:
    HANDLE Add(HandleObject object) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Multiples of four, as on Windows, and never 0 or the pseudo-handles.
        next_ += 4;
        objects_.emplace(next_, std::make_shared<HandleObject>(std::move(object)));
        return reinterpret_cast<HANDLE>(next_);
    }

    std::shared_ptr<HandleObject> Find(HANDLE handle, bool remove) {
        const auto key = reinterpret_cast<std::uintptr_t>(handle);
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = objects_.find(key);
        if (found == objects_.end()) return nullptr;
        auto object = found->second;
        if (remove) {
            objects_.erase(found);
            closings.fetch_add(1, std::memory_order_release);
        }
        return object;
    }

    // Looks the handle up in the table and keeps it among the thread's
    // recent handles, which it first forgets if a handle has been closed
    // since they were kept.
    HandleObject* Remember(std::uintptr_t key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::uint64_t now = closings.load(std::memory_order_relaxed);
        if (recentClosings != now) {
            for (auto& used : recent) used = {};
            recentClosings = now;
        }
        const auto found = objects_.find(key);
        if (found == objects_.end()) return nullptr;
        Place(key) = {key, found->second};
        return found->second.get();
    }

    std::size_t Count(HandleObject::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t count = 0;
        for (const auto& entry : objects_) count += entry.second->kind == kind;
        return count;
    }

private:
    std::mutex mutex_;
    std::uintptr_t next_ = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects_;
};

HandleTable& Table() {
    static HandleTable table;
    return table;
}

// The object of a handle that is not among the thread's recent ones, which
// it joins; null with the last error set when the handle names nothing.
[[gnu::noinline]] HandleObject* RememberedObject(std::uintptr_t key) {
    HandleObject* object = Table().Remember(key);
    if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

std::shared_ptr<HandleObject> Lookup(HANDLE handle, bool remove) {
    auto object = Table().Find(handle, remove);
    if (object == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return object;
}

}  // namespace

HANDLE MakeHandle(HandleObject object) { return Table().Add(object); }

std::shared_ptr<HandleObject> Object(HANDLE handle) { return Lookup(handle, false); }

HandleObject* UsedObject(HANDLE handle) {
    const auto key = reinterpret_cast<std::uintptr_t>(handle);
    if (HandleObject* object = RecentObject(key)) return object;
    return RememberedObject(key);
}

std::shared_ptr<HandleObject> RemoveObject(HANDLE handle) { return Lookup(handle, true); }

std::size_t CountObjects(HandleObject::Kind kind) { return Table().Count(kind); }

namespace {

// Reaps the process if it has ended; true once it has.
bool Reaped(HandleObject& process) {
    for (;;) {
        const pid_t result = waitpid(process.pid, nullptr, WNOHANG);
        if (result == process.pid || (result < 0 && errno == ECHILD)) {
            process.ended = true;
            return true;
        }
        if (result < 0 && errno == EINTR) continue;
        return false;
    }
}

}  // namespace

bool WaitForProcess(HandleObject& process, DWORD milliseconds) {
    if (process.ended) return true;
    if (milliseconds == INFINITE) {
        while (waitpid(process.pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        process.ended = true;
        return true;
    }
    if (Reaped(process) || milliseconds == 0) return process.ended;
    // A descriptor of the process wakes the wait the moment it ends; where
    // the system has none, the wait looks again every millisecond.
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, process.pid, 0));
    if (ended >= 0) {
        pollfd waiting{ended, POLLIN, 0};
        while (poll(&waiting, 1, static_cast<int>(std::min<DWORD>(milliseconds, INT_MAX))) < 0 &&
               errno == EINTR) {
        }
        close(ended);
        return Reaped(process);
    }
    for (DWORD waited = 0; waited < milliseconds; ++waited) {
        const timespec millisecond{0, 1000000};
        nanosleep(&millisecond, nullptr);
        if (Reaped(process)) return true;
    }
    return false;
}

}  // namespace Kestrow::Posix

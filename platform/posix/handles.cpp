#include "platform/posix/handles.h"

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

class HandleTable {
public:
    // A handle that the thread used lately, with its object.
    struct Used {
        std::uintptr_t key = 0;
        std::uint64_t closings = 0;
        std::shared_ptr<HandleObject> object;
    };

    HANDLE Add(HandleObject object) {
        std::lock_guard<std::mutex> lock(mutex_);
        // Multiples of four, as on Windows, and never 0 or the pseudo-handles.
        next_ += 4;
        objects_.emplace(next_, std::make_shared<HandleObject>(std::move(object)));
        return reinterpret_cast<HANDLE>(next_);
    }

    std::shared_ptr<HandleObject> Find(HANDLE handle, bool remove) {
        const auto key = reinterpret_cast<std::uintptr_t>(handle);
        if (!remove) {
            const Used* used = Recent(key);
            return used ? used->object : nullptr;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = objects_.find(key);
        if (found == objects_.end()) return nullptr;
        auto object = found->second;
        objects_.erase(found);
        closings_.fetch_add(1, std::memory_order_release);
        return object;
    }

    // The handle's entry among the thread's last handles, which stay good
    // while no handle is closed; looked up in the table when it is not there.
    const Used* Recent(std::uintptr_t key) {
        const std::uint64_t now = closings_.load(std::memory_order_acquire);
        for (const auto& used : recent_) {
            if (used.key == key && used.closings == now && used.object) return &used;
        }
        return Remember(key);
    }

    std::size_t Count(HandleObject::Kind kind) {
        std::lock_guard<std::mutex> lock(mutex_);
        std::size_t count = 0;
        for (const auto& entry : objects_) count += entry.second->kind == kind;
        return count;
    }

private:
    static constexpr std::size_t kRecent = 4;

    // Looks the handle up in the table and keeps it among the thread's last
    // handles; apart from Recent, whose every call should not pay for it.
    [[gnu::noinline]] const Used* Remember(std::uintptr_t key) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = objects_.find(key);
        if (found == objects_.end()) return nullptr;
        Used& entry = recent_[nextRecent_++ % kRecent];
        entry = {key, closings_.load(), found->second};
        return &entry;
    }

    std::mutex mutex_;
    std::uintptr_t next_ = 0;
    std::unordered_map<std::uintptr_t, std::shared_ptr<HandleObject>> objects_;
    std::atomic<std::uint64_t> closings_{0};  // how many handles were closed
    static thread_local Used recent_[kRecent];
    static thread_local std::size_t nextRecent_;
};

thread_local HandleTable::Used HandleTable::recent_[HandleTable::kRecent];
thread_local std::size_t HandleTable::nextRecent_ = 0;

HandleTable& Table() {
    static HandleTable table;
    return table;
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
    const auto* used = Table().Recent(reinterpret_cast<std::uintptr_t>(handle));
    if (used == nullptr) SetLastError(ERROR_INVALID_HANDLE);
    return used ? used->object.get() : nullptr;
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

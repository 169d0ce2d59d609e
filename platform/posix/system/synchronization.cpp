// Critical sections, mutexes, events, and waiting for a process, a mutex or
// an event.
//
// A mutex's owner is a thread of this process; a named mutex's owner also
// holds a lock on the name's file in the user's private temporary folder,
// taken once the thread has the mutex among the process's threads and let go
// when it releases the mutex for the last time. The lock is a flock, so that
// a process that ends, however it ends, lets go of it.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "platform/posix/system/handles.h"
#include "platform/posix/system/temporary_folder.h"

namespace Kestrow::Posix {

struct Mutex {
    std::mutex lock;                   // guards what follows
    std::condition_variable released;  // told when no thread owns the mutex any more
    std::thread::id owner;             // no thread's id while none owns it
    DWORD waits = 0;                   // how often the owner has it
    int file = -1;                     // a named mutex's lock file

    Mutex() = default;
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;
    ~Mutex() {
        if (file >= 0) close(file);  // lets go of the lock, if held
    }
};

struct Event {
    std::mutex lock;                // guards what follows
    std::condition_variable set;    // told when the event is set
    bool manualReset = false;
    bool signalled = false;

    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
};

namespace {

using Clock = std::chrono::steady_clock;

// The named mutexes of the process, by name, while it has handles of them.
struct NamedMutexes {
    std::mutex lock;
    std::map<std::string, std::weak_ptr<Mutex>> byName;
};

NamedMutexes& Named() {
    static NamedMutexes named;
    return named;
}

// The name's lock file in the user's private temporary folder, open: the
// name's letters, digits, '.', '-' and '_', every other byte as %XX, and
// ".mutex". It is never opened through a link, and only when it is a regular
// file of the user's. -1, with the Windows error, when it cannot be had.
int OpenLockFile(std::string_view name, DWORD& error) {
    const auto folder = PrivateTemporaryFolder();
    if (!folder) {
        error = ERROR_PATH_NOT_FOUND;
        return -1;
    }
    std::string path = *folder + "/";
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
            (byte >= '0' && byte <= '9') || byte == '.' || byte == '-' || byte == '_') {
            path += c;
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
            path += escaped;
        }
    }
    path += ".mutex";
    const int file =
        open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    if (file < 0) {
        error = errno == ENAMETOOLONG ? ERROR_FILENAME_EXCED_RANGE : ERROR_ACCESS_DENIED;
        return -1;
    }
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        close(file);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    return file;
}

// Takes the lock of the file by the end (Clock::time_point::max(): however
// long it takes): WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED.
DWORD LockFile(int file, Clock::time_point end) {
    if (end == Clock::time_point::max()) {
        while (flock(file, LOCK_EX) != 0) {
            if (errno != EINTR) return WAIT_FAILED;
        }
        return WAIT_OBJECT_0;
    }
    // Another process's lock wakes no one here when it goes: the lock is
    // asked for again every millisecond.
    for (;;) {
        if (flock(file, LOCK_EX | LOCK_NB) == 0) return WAIT_OBJECT_0;
        if (errno != EWOULDBLOCK && errno != EINTR) return WAIT_FAILED;
        if (Clock::now() >= end) return WAIT_TIMEOUT;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

DWORD WaitForMutex(Mutex& mutex, DWORD milliseconds) {
    const auto self = std::this_thread::get_id();
    const Clock::time_point end = milliseconds == INFINITE
                                      ? Clock::time_point::max()
                                      : Clock::now() + std::chrono::milliseconds(milliseconds);
    std::unique_lock<std::mutex> guard(mutex.lock);
    if (mutex.owner == self) {
        ++mutex.waits;
        return WAIT_OBJECT_0;
    }
    const auto unowned = [&] { return mutex.owner == std::thread::id(); };
    if (end == Clock::time_point::max()) {
        mutex.released.wait(guard, unowned);
    } else if (!mutex.released.wait_until(guard, end, unowned)) {
        return WAIT_TIMEOUT;
    }
    // The thread has it among the process's threads, which wait for it from
    // now on; the file's lock is taken without the guard, so that they can.
    mutex.owner = self;
    guard.unlock();
    const DWORD locked = mutex.file >= 0 ? LockFile(mutex.file, end) : WAIT_OBJECT_0;
    guard.lock();
    if (locked != WAIT_OBJECT_0) {
        mutex.owner = std::thread::id();
        mutex.released.notify_one();
        if (locked == WAIT_FAILED) SetLastError(ERROR_INVALID_HANDLE);
        return locked;
    }
    mutex.waits = 1;
    return WAIT_OBJECT_0;
}

}  // namespace
}  // namespace Kestrow::Posix

namespace Kestrow::Win32 {

using Posix::HandleObject;

void InitializeCriticalSection(LPCRITICAL_SECTION section) {
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&section->mutex, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

void EnterCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_lock(&section->mutex); }

void LeaveCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_unlock(&section->mutex); }

void DeleteCriticalSection(LPCRITICAL_SECTION section) { pthread_mutex_destroy(&section->mutex); }

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCSTR name) {
    if (initialOwner) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    std::string_view key = name != nullptr ? name : "";
    constexpr std::string_view kSession = "Local\\";
    if (key.substr(0, kSession.size()) == kSession) key.remove_prefix(kSession.size());
    if (key.find('\\') != std::string_view::npos) {
        SetLastError(ERROR_INVALID_NAME);
        return nullptr;
    }

    HandleObject object{HandleObject::Kind::kMutex};
    bool existed = false;
    if (key.empty()) {
        object.mutex = std::make_shared<Posix::Mutex>();
    } else {
        auto& named = Posix::Named();
        std::lock_guard<std::mutex> lock(named.lock);
        std::weak_ptr<Posix::Mutex>& known = named.byName[std::string(key)];
        object.mutex = known.lock();
        existed = object.mutex != nullptr;
        if (!existed) {
            DWORD error = ERROR_SUCCESS;
            const int file = Posix::OpenLockFile(key, error);
            if (file < 0) {
                named.byName.erase(std::string(key));
                SetLastError(error);
                return nullptr;
            }
            object.mutex = std::make_shared<Posix::Mutex>();
            object.mutex->file = file;
            known = object.mutex;
        }
    }
    HANDLE handle = Posix::MakeHandle(object);
    SetLastError(existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    return handle;
}

BOOL ReleaseMutex(HANDLE handle) {
    const auto object = Posix::Object(handle);
    if (object == nullptr || object->kind != HandleObject::Kind::kMutex) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    Posix::Mutex& mutex = *object->mutex;
    std::lock_guard<std::mutex> guard(mutex.lock);
    if (mutex.owner != std::this_thread::get_id()) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    if (--mutex.waits == 0) {
        if (mutex.file >= 0) flock(mutex.file, LOCK_UN);
        mutex.owner = std::thread::id();
        mutex.released.notify_one();
    }
    return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR name) {
    if (name != nullptr) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    HandleObject object{HandleObject::Kind::kEvent};
    object.event = std::make_shared<Posix::Event>();
    object.event->manualReset = manualReset != FALSE;
    object.event->signalled = initialState != FALSE;
    SetLastError(ERROR_SUCCESS);
    return Posix::MakeHandle(std::move(object));
}

namespace {

std::shared_ptr<Posix::Event> EventOf(HANDLE handle) {
    const auto object = Posix::Object(handle);
    if (object == nullptr || object->kind != HandleObject::Kind::kEvent) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object->event;
}

DWORD WaitForEvent(Posix::Event& event, DWORD milliseconds) {
    std::unique_lock<std::mutex> hold(event.lock);
    const auto isSet = [&] { return event.signalled; };
    if (milliseconds == INFINITE) {
        event.set.wait(hold, isSet);
    } else if (!event.set.wait_for(hold, std::chrono::milliseconds(milliseconds), isSet)) {
        return WAIT_TIMEOUT;
    }
    if (!event.manualReset) event.signalled = false;
    return WAIT_OBJECT_0;
}

}  // namespace

BOOL SetEvent(HANDLE handle) {
    const auto event = EventOf(handle);
    if (event == nullptr) return FALSE;
    {
        std::lock_guard<std::mutex> hold(event->lock);
        event->signalled = true;
    }
    if (event->manualReset) {
        event->set.notify_all();
    } else {
        event->set.notify_one();
    }
    return TRUE;
}

BOOL ResetEvent(HANDLE handle) {
    const auto event = EventOf(handle);
    if (event == nullptr) return FALSE;
    std::lock_guard<std::mutex> hold(event->lock);
    event->signalled = false;
    return TRUE;
}

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    const auto object = Posix::Object(handle);
    if (object != nullptr && object->kind == HandleObject::Kind::kProcess) {
        return Posix::WaitForProcess(*object, milliseconds) ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
    }
    if (object != nullptr && object->kind == HandleObject::Kind::kMutex) {
        return Posix::WaitForMutex(*object->mutex, milliseconds);
    }
    if (object != nullptr && object->kind == HandleObject::Kind::kEvent) {
        return WaitForEvent(*object->event, milliseconds);
    }
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
}

}  // namespace Kestrow::Win32

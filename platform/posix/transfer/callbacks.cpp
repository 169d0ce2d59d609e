#include "platform/posix/transfer/callbacks.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/posix/transfer/notify.h"

namespace Kestrow::Posix::Transfer {
namespace {

// How long a callback that failed waits before it is told again (when the
// job has no notify command line to run instead).
constexpr Time kRetryAfterFailure = 5000;

// What a modification changes: a job whose summary is the same as before
// has not been modified.
struct Summary {
    BG_JOB_STATE state;
    ULONG errorCount;
    HRESULT errorCode;
    ULONG noProgressTimeout;
    ULONG notifyFlags;
    std::optional<WideString> notifyProgram;
    std::optional<WideString> notifyParameters;
    std::vector<std::pair<UINT64, UINT64>> files;  // transferred and total bytes
    std::size_t completeFiles;

    bool operator==(const Summary& other) const {
        return state == other.state && errorCount == other.errorCount &&
               errorCode == other.errorCode && noProgressTimeout == other.noProgressTimeout &&
               notifyFlags == other.notifyFlags && notifyProgram == other.notifyProgram &&
               notifyParameters == other.notifyParameters && files == other.files &&
               completeFiles == other.completeFiles;
    }
    bool operator!=(const Summary& other) const { return !(*this == other); }
};

Summary Summarize(const JobRecord& job) {
    Summary summary{job.state,       job.errorCount,      job.errorCode, job.noProgressTimeout,
                    job.notifyFlags, job.notifyProgram,   job.notifyParameters,
                    {},              0};
    for (const auto& file : job.files) {
        summary.files.emplace_back(file.transferred, file.total);
        if (file.complete) ++summary.completeFiles;
    }
    return summary;
}

std::string Key(const GUID& id) { return std::string(reinterpret_cast<const char*>(&id), sizeof id); }

class Callbacks {
public:
    static Callbacks& Instance() {
        // Never destroyed: its thread runs while the process does.
        static Callbacks* const callbacks = new Callbacks;
        return *callbacks;
    }

    HRESULT Register(const std::shared_ptr<Store>& store, const GUID& id,
                     IBackgroundCopyCallback* callback, MakeJob make) {
        std::lock_guard<std::mutex> lock(mutex_);
        const std::string key = Key(id);
        if (callback == nullptr) {
            Drop(key);
            return S_OK;
        }
        if (const HRESULT started = StartThread(); FAILED(started)) return started;
        const std::string changes = store->ChangesPath();
        if (inotify_add_watch(inotify_, changes.c_str(), IN_MODIFY | IN_DONT_FOLLOW) < 0) {
            return FileError(errno);
        }
        Drop(key);
        callback->AddRef();
        Watched added;
        added.store = store;
        added.id = id;
        added.callback = callback;
        added.make = std::move(make);
        added.registration = ++registrations_;
        watched_[key] = std::move(added);
        Wake();
        return S_OK;
    }

    IBackgroundCopyCallback* Registered(const GUID& id) {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = watched_.find(Key(id));
        if (found == watched_.end()) return nullptr;
        found->second.callback->AddRef();
        return found->second.callback;
    }

private:
    struct Watched {
        std::shared_ptr<Store> store;
        GUID id{};
        IBackgroundCopyCallback* callback = nullptr;  // with a reference of ours
        MakeJob make;
        unsigned long registration = 0;  // tells a registration from one in its place
        std::optional<Summary> seen;
        bool told = false;  // of the job's entry into transferred or error
        Time retryAt = 0;   // when a failed callback is told again
    };

    Callbacks() = default;

    // With the lock held.
    void Drop(const std::string& key) {
        const auto found = watched_.find(key);
        if (found == watched_.end()) return;
        found->second.callback->Release();
        watched_.erase(found);
    }

    // With the lock held.
    HRESULT StartThread() {
        if (inotify_ >= 0) return S_OK;
        const int changes = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        const int wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (changes < 0 || wake < 0) {
            const int error = errno;
            if (changes >= 0) close(changes);
            if (wake >= 0) close(wake);
            return error == ENOMEM ? E_OUTOFMEMORY : E_FAIL;
        }
        try {
            // The thread takes its descriptors from here: it runs at once, so
            // it must not read the members, which are set only after it starts.
            std::thread([this, changes, wake] { Run(changes, wake); }).detach();
        } catch (const std::exception&) {
            close(changes);
            close(wake);
            return E_OUTOFMEMORY;
        }
        inotify_ = changes;
        wake_ = wake;
        return S_OK;
    }

    // With the lock held.
    void Wake() {
        const std::uint64_t one = 1;
        const ssize_t wrote = write(wake_, &one, sizeof one);
        static_cast<void>(wrote);
    }

    void Run(int changes, int wake) {
        for (;;) {
            pollfd waiting[] = {{changes, POLLIN, 0}, {wake, POLLIN, 0}};
            if (poll(waiting, 2, Timeout()) < 0 && errno != EINTR) return;
            char events[4096];
            while (read(changes, events, sizeof events) > 0) {
            }
            std::uint64_t woken = 0;
            while (read(wake, &woken, sizeof woken) > 0) {
            }
            TellAll();
        }
    }

    // Milliseconds until a failed callback is due again; -1 when none is.
    int Timeout() {
        std::lock_guard<std::mutex> lock(mutex_);
        std::optional<Time> due;
        for (const auto& [key, watched] : watched_) {
            if (watched.retryAt > 0 && (!due || watched.retryAt < *due)) due = watched.retryAt;
        }
        if (!due) return -1;
        return static_cast<int>(std::max<Time>(0, std::min<Time>(*due - Now(), 1 << 30)));
    }

    void TellAll() {
        std::vector<std::string> keys;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const auto& [key, watched] : watched_) keys.push_back(key);
        }
        for (const auto& key : keys) Tell(key);
    }

    // Reads the job and tells its callback what it asks for; the callback
    // runs without the lock, so that it may register and unregister.
    void Tell(const std::string& key) {
        Watched watched;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = watched_.find(key);
            if (found == watched_.end()) return;
            watched = found->second;
            watched.callback->AddRef();
        }
        JobRecord job;
        const HRESULT read = watched.store->ReadJob(watched.id, job);
        // An ended job tells nothing more; nor does one whose notifications
        // another process has taken since.
        const bool over = FAILED(read) || job.state == BG_JOB_STATE_ACKNOWLEDGED ||
                          job.state == BG_JOB_STATE_CANCELLED ||
                          job.callbackHolder != ThisProcess();
        if (read != E_OUTOFMEMORY && over) {
            watched.callback->Release();
            std::lock_guard<std::mutex> lock(mutex_);
            const auto found = watched_.find(key);
            if (found != watched_.end() && found->second.registration == watched.registration) {
                Drop(key);
            }
            return;
        }
        if (FAILED(read)) {
            watched.callback->Release();
            return;
        }
        const Summary summary = Summarize(job);
        const bool enabled = (job.notifyFlags & BG_NOTIFY_DISABLE) == 0;
        const bool ended = job.state == BG_JOB_STATE_TRANSFERRED || job.state == BG_JOB_STATE_ERROR;
        const Time now = Now();
        if (!ended) {
            watched.told = false;
            watched.retryAt = 0;
            // A job that enters transferred or error is not also modified.
            if (enabled && (job.notifyFlags & BG_NOTIFY_JOB_MODIFICATION) != 0 && watched.seen &&
                *watched.seen != summary) {
                Invoke(watched, [](IBackgroundCopyCallback& callback, IBackgroundCopyJob& object) {
                    return callback.JobModification(&object, 0);
                });
            }
        } else if (TellsEnd(job.notifyFlags, job.state) && !watched.told &&
                   watched.retryAt <= now) {
            const HRESULT told =
                Invoke(watched, [&](IBackgroundCopyCallback& callback, IBackgroundCopyJob& object) {
                    if (job.state == BG_JOB_STATE_TRANSFERRED) return callback.JobTransferred(&object);
                    IBackgroundCopyError* error = nullptr;
                    const HRESULT got = object.GetError(&error);
                    if (FAILED(got)) return got;
                    const HRESULT result = callback.JobError(&object, error);
                    error->Release();
                    return result;
                });
            if (told == S_OK) {
                watched.store->MarkNotified(job.number);
                watched.told = true;
            } else if (job.notifyProgram) {
                // A callback that fails gives way to the command line, once.
                Notify(*watched.store, job.number, [](const std::string&) { return false; });
                watched.told = true;
            } else {
                watched.retryAt = now + kRetryAfterFailure;
            }
        }
        watched.seen = summary;
        watched.callback->Release();
        std::lock_guard<std::mutex> lock(mutex_);
        const auto found = watched_.find(key);
        if (found != watched_.end() && found->second.registration == watched.registration) {
            found->second.seen = watched.seen;
            found->second.told = watched.told;
            found->second.retryAt = watched.retryAt;
        }
    }

    // Calls the callback with a new job object; its answer, or
    // E_OUTOFMEMORY when no object could be made.
    template <typename Function>
    static HRESULT Invoke(const Watched& watched, Function call) {
        IBackgroundCopyJob* object = watched.make();
        if (object == nullptr) return E_OUTOFMEMORY;
        const HRESULT result = call(*watched.callback, *object);
        object->Release();
        return result;
    }

    std::mutex mutex_;
    std::map<std::string, Watched> watched_;
    unsigned long registrations_ = 0;
    int inotify_ = -1;
    int wake_ = -1;
};

}  // namespace

HRESULT RegisterCallback(const std::shared_ptr<Store>& store, const GUID& id,
                         IBackgroundCopyCallback* callback, MakeJob make) {
    try {
        return Callbacks::Instance().Register(store, id, callback, std::move(make));
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

IBackgroundCopyCallback* RegisteredCallback(const GUID& id) {
    return Callbacks::Instance().Registered(id);
}

}  // namespace Kestrow::Posix::Transfer

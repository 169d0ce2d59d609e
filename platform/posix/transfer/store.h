// The background transfer service's jobs, kept in a SQLite database of the
// user's (transfers.sqlite in the user's private state folder, readable by
// the user alone). Every process of the user that uses the service, and the
// user's transfer worker, open the same database; each change is one
// transaction, so that processes that change jobs at the same time lose
// nothing, and a job outlives the process that made it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Kestrow::Posix::Transfer {

// Milliseconds since the epoch.
using Time = std::int64_t;
Time Now();

struct FileRecord {
    int position = 0;       // in the order the files were added
    WideString remoteName;  // as the owner gave them
    WideString localName;
    std::string url;        // the remote name, for libcurl
    std::string path;       // the local name's POSIX path
    std::string temporary;  // the file beside it that receives the bytes, once there is one
    UINT64 total = BG_SIZE_UNKNOWN;
    UINT64 transferred = 0;
    bool complete = false;  // every byte is in the temporary file
    std::string validator;  // the server's ETag or Last-Modified, for resuming
};

// The events that a new job's owner is told of, as Windows gives them.
constexpr ULONG kDefaultNotifyFlags = BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR;

// Whether a job's notify flags ask for its end, transferred or in error, to
// be told: the callback's event, or else the notify command line.
constexpr bool TellsEnd(ULONG flags, BG_JOB_STATE state) {
    const ULONG event =
        state == BG_JOB_STATE_TRANSFERRED ? BG_NOTIFY_JOB_TRANSFERRED : BG_NOTIFY_JOB_ERROR;
    return (flags & BG_NOTIFY_DISABLE) == 0 && (flags & event) != 0;
}

struct JobRecord {
    std::int64_t number = 0;  // order of creation
    GUID id{};
    WideString displayName;
    BG_JOB_STATE state = BG_JOB_STATE_SUSPENDED;
    std::optional<WideString> notifyProgram;
    std::optional<WideString> notifyParameters;
    ULONG noProgressTimeout = 0;  // seconds
    ULONG retryDelay = 0;         // seconds
    ULONG errorCount = 0;
    BG_ERROR_CONTEXT errorContext = BG_ERROR_CONTEXT_NONE;
    HRESULT errorCode = S_OK;
    ULONG notifyFlags = kDefaultNotifyFlags;
    Time created = 0;   // 0 for a job of a store that kept no such time
    Time modified = 0;  // the job's last change of state
    std::optional<Time> transferredAt;
    // The process whose callback the job calls (see callbacks.h); empty
    // when no process has registered one.
    std::string callbackHolder;
    std::vector<FileRecord> files;
};

// A job as a listing gives it: its name never changes.
struct ListedJob {
    GUID id{};
    WideString displayName;
};

// The HRESULT of a file operation's errno.
HRESULT FileError(int error);

// What made a transfer fail.
struct Failure {
    BG_ERROR_CONTEXT context;
    HRESULT code;
    bool transient;  // worth trying again, until the no-progress timeout
};

// A job's notify command line, to run once it has transferred or failed.
struct Notification {
    WideString program;
    std::optional<WideString> parameters;
};

// What a job was before Resume queued it, for Unqueue to put it back when
// the worker that would move it cannot be started.
struct QueuedJob {
    std::int64_t number = 0;
    BG_JOB_STATE state = BG_JOB_STATE_SUSPENDED;
    BG_ERROR_CONTEXT errorContext = BG_ERROR_CONTEXT_NONE;
    HRESULT errorCode = S_OK;
    std::optional<Time> stalledSince;
    std::optional<Time> retryAt;
    bool notified = false;
};

// One open database. Its operations are safe to call from several threads.
class Store {
public:
    // The database in the calling user's private state folder, made when
    // missing; E_ACCESSDENIED when the user has no private state folder.
    static HRESULT Open(std::shared_ptr<Store>& store);
    // The database in the folder given (the worker's).
    static HRESULT OpenFolder(const std::string& folder, std::shared_ptr<Store>& store);
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::string& Folder() const { return folder_; }

    // The service's operations, with Windows' answers.
    HRESULT CreateJob(const WideString& displayName, GUID& id);
    HRESULT ReadJob(const GUID& id, JobRecord& job);  // BG_E_NOT_FOUND for an unknown id
    HRESULT ReadState(const GUID& id, BG_JOB_STATE& state);
    HRESULT ListJobs(std::vector<ListedJob>& jobs);  // the jobs that have not ended, oldest first
    HRESULT AddFile(const GUID& id, FileRecord file);
    HRESULT Suspend(const GUID& id);
    // queued tells what the job was when this call queued it (nothing when it
    // was moving already).
    HRESULT Resume(const GUID& id, std::optional<QueuedJob>& queued);
    // Puts the job back as it was before Resume queued it, unless a worker
    // has taken it since; false when one has.
    bool Unqueue(const QueuedJob& job);
    HRESULT Cancel(const GUID& id);
    HRESULT Complete(const GUID& id);
    HRESULT SetNoProgressTimeout(const GUID& id, ULONG seconds);
    HRESULT SetNotifyCmdLine(const GUID& id, const std::optional<WideString>& program,
                             const std::optional<WideString>& parameters);
    HRESULT SetNotifyFlags(const GUID& id, ULONG flags);
    // Names the process whose callback the job calls from now on (the last
    // to register one); DropCallbackHolder forgets it, unless another
    // process has registered one since.
    HRESULT SetCallbackHolder(const GUID& id, const std::string& process);
    void DropCallbackHolder(const GUID& id, const std::string& process);
    // Whether a job is due to be moved now, so that a worker should run:
    // queued, moving, or in a transient error whose retry is due.
    bool AnyJobDue(Time now);

    // The worker's operations. Each changes a job only while it is still the
    // worker's to move (queued, connecting, transferring, or in a transient
    // error): S_OK when it did, S_FALSE when the job is no longer the
    // worker's, and the store's error when the store could not be changed.
    bool AnyJobToMove();
    // The oldest job due to be moved (see AnyJobDue).
    std::optional<JobRecord> NextJobToMove(Time now);
    HRESULT StartMoving(std::int64_t job);  // connecting
    HRESULT SetTemporary(std::int64_t job, int position, const std::string& temporary);
    // Whether the file's temporary file is still the one given: when it is
    // not, the job was cancelled or completed and the file is nobody's.
    bool HoldsTemporary(std::int64_t job, int position, const std::string& temporary);
    HRESULT Progress(std::int64_t job, int position, UINT64 transferred, UINT64 total,
                     const std::string& validator);
    HRESULT FileDone(std::int64_t job, int position, UINT64 size, const std::string& validator);
    // Transferred, with transferred set, when every file is; else (a file
    // was added while the job moved) queued again.
    HRESULT Finish(std::int64_t job, bool& transferred);
    // Transient error or error; ended is set when the job ended in error.
    HRESULT Fail(std::int64_t job, const Failure& failure, Time now, bool& ended);
    // The jobs whose transient errors outlasted their no-progress timeout,
    // now in error.
    std::vector<std::int64_t> TimeOutStalledJobs(Time now);
    // The job's notify command line, once per entry into transferred or
    // error, when its notify flags ask for the event; nothing when it has
    // none, the notification has been claimed already, or the callback of a
    // process that lives (holderLives) is to be told instead.
    std::optional<Notification> ClaimNotification(
        std::int64_t job, const std::function<bool(const std::string&)>& holderLives);
    // A callback has been told: no command line runs for this entry.
    void MarkNotified(std::int64_t job);
    // The jobs that have transferred or failed and whose notification the
    // process that holds their callback has not claimed, with that process
    // (which may have ended since).
    std::vector<std::pair<std::int64_t, std::string>> HeldNotifications();

    // Makes the room that the store keeps for itself on its disk (a file
    // beside the database), unless it is there or the disk has none left.
    // A change that meets a full disk gives the room back and is tried once
    // more, so that a job can still be cancelled, or its failure recorded,
    // when downloads have filled the disk.
    void KeepRoom();

    // A file beside the database that every change to the jobs writes, so
    // that a process can wait for changes (inotify) without polling.
    std::string ChangesPath() const;

    struct Database;

private:
    Store(std::string folder, std::unique_ptr<Database> database, int changes);
    // Runs the work under the store's lock, its SQLite errors as HRESULTs;
    // on a full disk, once more after the store's room is given back.
    template <typename Work>
    HRESULT Guarded(Work work);
    bool GiveBackRoom();
    // Changes a job that has not ended, in one write transaction.
    template <typename Change>
    HRESULT ChangeJob(const GUID& id, Change change);

    std::string folder_;
    std::unique_ptr<Database> database_;
    int changes_;  // ChangesPath, open for writing; -1 when it could not be made
    std::mutex mutex_;
};

// The new job's defaults, as Windows gives them.
constexpr ULONG kDefaultNoProgressTimeout = 1209600;  // 14 days
constexpr ULONG kDefaultRetryDelay = 600;             // 10 minutes

}  // namespace Kestrow::Posix::Transfer

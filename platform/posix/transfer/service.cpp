// The background transfer service's objects: the manager, its jobs, their
// files and errors, and the enumerations of jobs and files. They read and
// change the jobs in the user's database (store.h); the user's worker
// (worker.h) moves them.
#include "platform/posix/transfer/service.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <functional>
#include <mutex>
#include <new>
#include <optional>

#include "platform/posix/system/clock.h"
#include "platform/posix/system/paths.h"
#include "platform/posix/simulation.h"
#include "platform/posix/text/text.h"
#include "platform/posix/transfer/callbacks.h"
#include "platform/posix/transfer/notify.h"
#include "platform/posix/transfer/store.h"
#include "platform/posix/transfer/worker.h"
#include "platform/posix/system/trusted_paths.h"

namespace Kestrow::Simulation {
namespace {

std::mutex transfersMutex;
std::atomic<int> liveTransferObjects{0};

TransferService& TransferState() {
    static TransferService service;
    return service;
}

}  // namespace

TransferService& Transfers() { return TransferState(); }

void ResetTransfers() {
    std::lock_guard<std::mutex> lock(transfersMutex);
    TransferState() = TransferService{};
}

int LiveTransferObjects() { return liveTransferObjects; }

}  // namespace Kestrow::Simulation

namespace Kestrow::Posix::Transfer {
namespace {

using Simulation::TransferCall;

constexpr std::size_t kMaxDisplayName = 256;  // characters, as on Windows
constexpr std::size_t kMaxNotifyProgram = 260;
constexpr std::size_t kMaxNotifyParameters = 4000;

// The failure the simulation answers for the call, or S_OK; the call is
// recorded only when a test asks for it.
HRESULT Simulated(TransferCall call) {
    std::lock_guard<std::mutex> lock(Simulation::transfersMutex);
    auto& service = Simulation::TransferState();
    if (service.recordsCalls) service.calls.push_back(call);
    for (auto& failure : service.failures) {
        if (failure.call != call) continue;
        if (failure.succeeded >= failure.succeedFirst) return failure.result;
        ++failure.succeeded;
    }
    return S_OK;
}

bool StartsWorker() {
    std::lock_guard<std::mutex> lock(Simulation::transfersMutex);
    return Simulation::TransferState().startsWorker;
}

// A worker that has died (killed, say, or ended with the user's session)
// leaves its jobs as they were, connecting or transferring; whoever opens
// the service next and finds work due starts a worker, which takes them up
// again from the bytes they have. So too for a notification that a process
// which has ended since held for its callback: the worker runs the job's
// command line in its place. What becomes of the start is the next opener's
// concern: opening the service does not fail for it.
void StartWorkerForDueJobs(Store& store) {
    if (!StartsWorker()) return;
    bool due = store.AnyJobDue(Now());
    if (!due) {
        for (const auto& [job, holder] : store.HeldNotifications()) {
            if (!ProcessLives(holder)) {
                due = true;
                break;
            }
        }
    }
    if (due) StartWorker(store.Folder());
}

// Counts the service's objects while they live.
class ServiceObject : public ReferenceCounted {
protected:
    ServiceObject() { ++Simulation::liveTransferObjects; }
    ~ServiceObject() override { --Simulation::liveTransferObjects; }
};

// The text in a new task-memory block, for the caller to free.
HRESULT CopyOut(const WideString& text, LPWSTR* out) {
    if (out == nullptr) return E_POINTER;
    *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(WCHAR)));
    if (*out == nullptr) return E_OUTOFMEMORY;
    std::copy(text.begin(), text.end(), *out);
    (*out)[text.size()] = u'\0';
    return S_OK;
}

std::optional<WideString> Optional(LPCWSTR text) {
    if (text == nullptr) return std::nullopt;
    return WideString(text);
}

bool StartsWithIgnoringCase(const WideString& text, const char* prefix) {
    const std::size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (std::size_t i = 0; i < length; ++i) {
        WCHAR unit = text[i];
        if (unit >= u'A' && unit <= u'Z') unit = static_cast<WCHAR>(unit - u'A' + u'a');
        if (unit != static_cast<WCHAR>(prefix[i])) return false;
    }
    return true;
}

void PercentEncode(unsigned char byte, std::string& url) {
    static const char digits[] = "0123456789ABCDEF";
    url += '%';
    url += digits[byte >> 4];
    url += digits[byte & 0xF];
}

// The POSIX path of a name that the code set holds exactly, when it is a full
// path; nothing for another name.
std::optional<std::string> FullPosixPath(const WideString& name) {
    const auto narrow = ExactAnsiText(name);
    auto path = narrow ? PosixPath(narrow->c_str()) : std::nullopt;
    if (!path || path->empty() || (*path)[0] != '/') return std::nullopt;
    return path;
}

// A full local path as the remote name (C:\dir\file, /dir/file), which
// Windows' service copies as it downloads a URL: the file URL of its POSIX
// path, every byte that a URL's path cannot hold as it is percent-encoded.
// Nothing for another name (a UNC path names no file here).
std::optional<std::string> LocalFileUrl(const WideString& remote) {
    const bool drive = remote.size() >= 3 && remote[1] == u':' &&
                       (remote[2] == u'\\' || remote[2] == u'/') &&
                       ((remote[0] >= u'A' && remote[0] <= u'Z') ||
                        (remote[0] >= u'a' && remote[0] <= u'z'));
    const bool posix = !remote.empty() && remote[0] == u'/' &&
                       (remote.size() == 1 || (remote[1] != u'/' && remote[1] != u'\\'));
    if (!drive && !posix) return std::nullopt;
    const auto path = FullPosixPath(remote);
    if (!path) return std::nullopt;
    std::string url = "file://";
    for (const unsigned char byte : *path) {
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (byte > 0x7F || byte == ' ' || byte == '%' || byte == '#' || byte == '?') {
            PercentEncode(byte, url);
        } else {
            url += static_cast<char>(byte);
        }
    }
    return url;
}

// The remote name as libcurl takes it: http, https or file, in UTF-8, its
// bytes outside ASCII and its blanks percent-encoded, or a local path as a
// file URL; nothing for another protocol or a name with control characters,
// which no URL holds.
std::optional<std::string> RemoteUrl(const WideString& remote) {
    const bool known = StartsWithIgnoringCase(remote, "http://") ||
                       StartsWithIgnoringCase(remote, "https://") ||
                       StartsWithIgnoringCase(remote, "file://");
    if (!known) return LocalFileUrl(remote);
    const int units = static_cast<int>(remote.size());
    const int bytes =
        WideCharToMultiByte(CP_UTF8, 0, remote.data(), units, nullptr, 0, nullptr, nullptr);
    if (bytes <= 0) return std::nullopt;
    std::string utf8(static_cast<std::size_t>(bytes), '\0');
    WideCharToMultiByte(CP_UTF8, 0, remote.data(), units, utf8.data(), bytes, nullptr, nullptr);
    std::string url;
    for (const unsigned char byte : utf8) {
        if (byte < 0x20 || byte == 0x7F) return std::nullopt;
        if (byte > 0x7F || byte == ' ') {
            PercentEncode(byte, url);
        } else {
            url += static_cast<char>(byte);
        }
    }
    return url;
}

// The POSIX path of a local name, which must be a full path to a file in a
// folder that exists and that the user may write, reached through folders and
// links of the user's or root's only; else Windows' answer. A name that the
// code set cannot hold is no valid name: its narrow form would name another
// file.
HRESULT LocalPath(const WideString& local, std::string& path) {
    const auto posix = FullPosixPath(local);
    if (!posix || posix->back() == '/') return E_INVALIDARG;
    Place place;
    switch (FindPlace(*posix, place)) {
        case 0:
            break;
        case ENOENT:
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case EISDIR:
            return E_INVALIDARG;
        default:  // another user's link on the way, or too many links
            return E_ACCESSDENIED;
    }
    if (faccessat(place.folder.Get(), ".", W_OK | X_OK, 0) != 0) return E_ACCESSDENIED;
    struct stat status;
    if (fstatat(place.folder.Get(), place.name.c_str(), &status, 0) == 0 &&
        S_ISDIR(status.st_mode)) {
        return E_INVALIDARG;
    }
    path = *posix;
    return S_OK;
}

// What an error that the service reports is, as a line of text.
std::string ErrorDescription(HRESULT code) {
    const auto status = static_cast<std::uint32_t>(code);
    if ((status & 0xFFFF0000) == 0x80190000) {
        static const struct {
            unsigned status;
            const char* reason;
        } reasons[] = {{400, "bad request"},
                       {401, "the request needs an authentication"},
                       {403, "forbidden"},
                       {404, "the file is not on the server"},
                       {407, "the proxy needs an authentication"},
                       {408, "the server gave up waiting for the request"},
                       {410, "the file is gone from the server"},
                       {416, "the part of the file asked for is not there"},
                       {429, "too many requests"},
                       {500, "the server failed"},
                       {502, "the gateway had a bad answer"},
                       {503, "the server is not available now"},
                       {504, "the gateway had no answer in time"}};
        const unsigned http = status & 0xFFFF;
        std::string text = "The server answered HTTP " + std::to_string(http);
        for (const auto& [known, reason] : reasons) {
            if (known == http) text += std::string(": ") + reason;
        }
        return text + ".";
    }
    switch (status) {
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_DISK_FULL)):
            return "There is not enough space on the disk.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)):
            return "The file is not there.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)):
            return "The folder of the file is not there.";
        case static_cast<std::uint32_t>(E_ACCESSDENIED):
            return "Access is denied.";
        case static_cast<std::uint32_t>(E_OUTOFMEMORY):
            return "There is not enough memory.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_INTERNET_TIMEOUT)):
            return "The server took too long to answer.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_INTERNET_NAME_NOT_RESOLVED)):
            return "The server's name could not be resolved.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT)):
            return "No connection to the server could be made.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_INTERNET_CONNECTION_RESET)):
            return "The connection to the server was broken.";
        case static_cast<std::uint32_t>(HRESULT_FROM_WIN32(ERROR_WINHTTP_REDIRECT_FAILED)):
            return "The server sent the download where the service does not follow.";
        case static_cast<std::uint32_t>(BG_E_INVALID_SERVER_RESPONSE):
            return "The server's answer could not be understood.";
        default: {
            char text[48];
            std::snprintf(text, sizeof text, "Error 0x%08X.", static_cast<unsigned>(status));
            return text;
        }
    }
}

std::string ContextDescription(BG_ERROR_CONTEXT context) {
    switch (context) {
        case BG_ERROR_CONTEXT_LOCAL_FILE:
            return "The error concerns the job's local file.";
        case BG_ERROR_CONTEXT_REMOTE_FILE:
            return "The error concerns the job's remote file.";
        case BG_ERROR_CONTEXT_GENERAL_TRANSPORT:
            return "The error concerns the network.";
        case BG_ERROR_CONTEXT_GENERAL_QUEUE_MANAGER:
            return "The error concerns the transfer service itself.";
        default:
            return "The error's cause is not known.";
    }
}

HRESULT CopyOut(const std::string& ascii, LPWSTR* out) {
    return CopyOut(WideString(ascii.begin(), ascii.end()), out);
}

class Error final : public IBackgroundCopyError, ServiceObject {
public:
    Error(BG_ERROR_CONTEXT context, HRESULT code) : context_(context), code_(code) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return AnswerQuery(iid, object, {{&IID_IUnknown, this}, {&IID_IBackgroundCopyError, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT GetError(BG_ERROR_CONTEXT* context, HRESULT* code) override {
        if (context == nullptr || code == nullptr) return E_POINTER;
        *context = context_;
        *code = code_;
        return S_OK;
    }
    HRESULT GetErrorDescription(DWORD, LPWSTR* description) override {
        return CopyOut(ErrorDescription(code_), description);
    }
    HRESULT GetErrorContextDescription(DWORD, LPWSTR* description) override {
        return CopyOut(ContextDescription(context_), description);
    }

private:
    BG_ERROR_CONTEXT context_;
    HRESULT code_;
};

class File final : public IBackgroundCopyFile, ServiceObject {
public:
    File(std::shared_ptr<Store> store, const GUID& job, FileRecord record)
        : store_(std::move(store)), job_(job), record_(std::move(record)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return AnswerQuery(iid, object, {{&IID_IUnknown, this}, {&IID_IBackgroundCopyFile, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT GetRemoteName(LPWSTR* name) override { return CopyOut(record_.remoteName, name); }
    HRESULT GetLocalName(LPWSTR* name) override { return CopyOut(record_.localName, name); }

    HRESULT GetProgress(BG_FILE_PROGRESS* progress) override {
        if (progress == nullptr) return E_POINTER;
        JobRecord job;
        const HRESULT read = store_->ReadJob(job_, job);
        if (FAILED(read)) return read;
        // Once the job has ended its files are no longer recorded: what was
        // known last stands.
        for (const auto& file : job.files) {
            if (file.position == record_.position) record_ = file;
        }
        progress->BytesTotal = record_.total;
        progress->BytesTransferred = record_.transferred;
        // Available to the user: moved to its local name.
        progress->Completed = record_.complete && record_.temporary.empty() ? TRUE : FALSE;
        return S_OK;
    }

private:
    std::shared_ptr<Store> store_;
    GUID job_;
    FileRecord record_;
};

// An enumeration of jobs or files: a fixed list, taken when it is made, of
// which Next makes an object at a time.
template <typename Interface, typename ItemInterface, typename Item>
class Enumeration final : public Interface, ServiceObject {
public:
    using Make = std::function<ItemInterface*(const Item&)>;

    Enumeration(const IID& iid, std::vector<Item> items, Make make, bool simulated)
        : iid_(iid), items_(std::move(items)), make_(std::move(make)), simulated_(simulated) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return AnswerQuery(iid, object, {{&IID_IUnknown, this}, {&iid_, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT Next(ULONG count, ItemInterface** items, ULONG* fetched) override {
        if (simulated_) {
            const HRESULT simulated = Simulated(TransferCall::kNext);
            if (FAILED(simulated)) return simulated;
        }
        if (items == nullptr || (count > 1 && fetched == nullptr)) return E_INVALIDARG;
        ULONG given = 0;
        for (; given < count && next_ < items_.size(); ++given, ++next_) {
            items[given] = make_(items_[next_]);
            if (items[given] == nullptr) {
                while (given > 0) items[--given]->Release();
                return E_OUTOFMEMORY;
            }
        }
        if (fetched != nullptr) *fetched = given;
        return given == count ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG count) override {
        const std::size_t left = items_.size() - next_;
        next_ += std::min<std::size_t>(count, left);
        return count <= left ? S_OK : S_FALSE;
    }
    HRESULT Reset() override {
        next_ = 0;
        return S_OK;
    }
    HRESULT Clone(Interface** copy) override {
        if (copy == nullptr) return E_POINTER;
        auto* clone = new (std::nothrow) Enumeration(iid_, items_, make_, simulated_);
        if (clone != nullptr) clone->next_ = next_;
        *copy = clone;
        return clone != nullptr ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetCount(ULONG* count) override {
        if (simulated_) {
            const HRESULT simulated = Simulated(TransferCall::kGetCount);
            if (FAILED(simulated)) return simulated;
        }
        if (count == nullptr) return E_POINTER;
        *count = static_cast<ULONG>(items_.size());
        return S_OK;
    }

private:
    const IID& iid_;
    std::vector<Item> items_;
    Make make_;
    bool simulated_;
    std::size_t next_ = 0;
};

class Job final : public IBackgroundCopyJob2, ServiceObject {
public:
    // A job's display name never changes: the object keeps it.
    Job(std::shared_ptr<Store> store, const GUID& id, WideString displayName)
        : store_(std::move(store)), id_(id), displayName_(std::move(displayName)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (iid == IID_IBackgroundCopyJob2) {
            const HRESULT simulated = Simulated(TransferCall::kQueryJob2);
            if (FAILED(simulated)) {
                if (object != nullptr) *object = nullptr;
                return simulated;
            }
        }
        IBackgroundCopyJob* job = this;
        return AnswerQuery(iid, object,
                           {{&IID_IUnknown, job},
                            {&IID_IBackgroundCopyJob, job},
                            {&IID_IBackgroundCopyJob2, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT AddFile(LPCWSTR remoteUrl, LPCWSTR localName) override {
        const HRESULT simulated = Simulated(TransferCall::kAddFile);
        if (FAILED(simulated)) return simulated;
        if (remoteUrl == nullptr || localName == nullptr) return E_INVALIDARG;
        FileRecord file;
        file.remoteName = remoteUrl;
        file.localName = localName;
        const auto url = RemoteUrl(file.remoteName);
        if (!url) return E_INVALIDARG;
        file.url = *url;
        const HRESULT local = LocalPath(file.localName, file.path);
        if (FAILED(local)) return local;
        return store_->AddFile(id_, std::move(file));
    }

    HRESULT EnumFiles(IEnumBackgroundCopyFiles** files) override {
        if (files == nullptr) return E_POINTER;
        *files = nullptr;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (FAILED(read)) return read;
        using Files = Enumeration<IEnumBackgroundCopyFiles, IBackgroundCopyFile, FileRecord>;
        Files::Make make = [store = store_, id = id_](const FileRecord& file) {
            return static_cast<IBackgroundCopyFile*>(new (std::nothrow) File(store, id, file));
        };
        *files = new (std::nothrow) Files(IID_IEnumBackgroundCopyFiles, job.files, make, false);
        return *files != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT Suspend() override { return store_->Suspend(id_); }

    HRESULT Resume() override {
        const HRESULT simulated = Simulated(TransferCall::kResume);
        if (FAILED(simulated)) return simulated;
        std::optional<QueuedJob> queued;
        const HRESULT resumed = store_->Resume(id_, queued);
        if (FAILED(resumed) || !StartsWorker()) return resumed;
        const HRESULT started = StartWorker(store_->Folder());
        if (SUCCEEDED(started)) return resumed;
        // Without a worker nothing would move the job: it goes back to what
        // it was, so that the answer and the job agree; unless a worker of
        // another process has taken it meanwhile.
        if (queued && !store_->Unqueue(*queued)) return resumed;
        return started;
    }

    HRESULT Cancel() override {
        const HRESULT simulated = Simulated(TransferCall::kCancel);
        if (FAILED(simulated)) return simulated;
        return store_->Cancel(id_);
    }

    HRESULT Complete() override { return store_->Complete(id_); }

    HRESULT GetId(GUID* id) override {
        if (id == nullptr) return E_POINTER;
        *id = id_;
        return S_OK;
    }

    HRESULT GetType(BG_JOB_TYPE* type) override {
        if (type == nullptr) return E_POINTER;
        *type = BG_JOB_TYPE_DOWNLOAD;
        return S_OK;
    }

    HRESULT GetProgress(BG_JOB_PROGRESS* progress) override {
        if (progress == nullptr) return E_POINTER;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (FAILED(read)) return read;
        *progress = BG_JOB_PROGRESS{0, 0, static_cast<ULONG>(job.files.size()), 0};
        for (const auto& file : job.files) {
            if (file.total == BG_SIZE_UNKNOWN || progress->BytesTotal == BG_SIZE_UNKNOWN) {
                progress->BytesTotal = BG_SIZE_UNKNOWN;
            } else {
                progress->BytesTotal += file.total;
            }
            progress->BytesTransferred += file.transferred;
            if (file.complete) ++progress->FilesTransferred;
        }
        return S_OK;
    }

    HRESULT GetTimes(BG_JOB_TIMES* times) override {
        if (times == nullptr) return E_POINTER;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (FAILED(read)) return read;
        // The store keeps milliseconds of the system's clock.
        const auto windowsTime = [](Time milliseconds) {
            return WindowsTime(timespec{milliseconds / 1000, milliseconds % 1000 * 1000000});
        };
        *times = BG_JOB_TIMES{windowsTime(job.created), windowsTime(job.modified),
                              job.transferredAt ? windowsTime(*job.transferredAt) : FILETIME{}};
        return S_OK;
    }

    HRESULT GetState(BG_JOB_STATE* state) override {
        const HRESULT simulated = Simulated(TransferCall::kGetState);
        if (FAILED(simulated)) return simulated;
        if (state == nullptr) return E_POINTER;
        return store_->ReadState(id_, *state);
    }

    HRESULT GetError(IBackgroundCopyError** error) override {
        if (error == nullptr) return E_POINTER;
        *error = nullptr;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (FAILED(read)) return read;
        if (job.state != BG_JOB_STATE_ERROR && job.state != BG_JOB_STATE_TRANSIENT_ERROR) {
            return BG_E_ERROR_INFORMATION_UNAVAILABLE;
        }
        *error = new (std::nothrow) Error(job.errorContext, job.errorCode);
        return *error != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT GetDisplayName(LPWSTR* name) override {
        const HRESULT simulated = Simulated(TransferCall::kGetDisplayName);
        if (FAILED(simulated)) return simulated;
        return CopyOut(displayName_, name);
    }

    HRESULT SetNotifyFlags(ULONG flags) override {
        constexpr ULONG known = BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR |
                                BG_NOTIFY_DISABLE | BG_NOTIFY_JOB_MODIFICATION;
        if ((flags & ~known) != 0) return E_NOTIMPL;
        return store_->SetNotifyFlags(id_, flags);
    }

    HRESULT GetNotifyFlags(ULONG* flags) override {
        if (flags == nullptr) return E_INVALIDARG;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (SUCCEEDED(read)) *flags = job.notifyFlags;
        return read;
    }

    HRESULT SetNotifyInterface(IUnknown* callback) override {
        if (callback == nullptr) {
            BG_JOB_STATE state{};
            const HRESULT read = store_->ReadState(id_, state);
            if (FAILED(read)) return read;
            if (state == BG_JOB_STATE_ACKNOWLEDGED || state == BG_JOB_STATE_CANCELLED) {
                return BG_E_INVALID_STATE;
            }
            RegisterCallback(store_, id_, nullptr, nullptr);
            store_->DropCallbackHolder(id_, ThisProcess());
            return S_OK;
        }
        IBackgroundCopyCallback* asked = nullptr;
        const HRESULT queried =
            callback->QueryInterface(IID_IBackgroundCopyCallback, reinterpret_cast<void**>(&asked));
        if (FAILED(queried)) return queried;
        if (asked == nullptr) return E_NOINTERFACE;
        // The job names this process first, so that from then on its worker
        // leaves the notification to the callback; the callback is told at
        // once of an event that has happened already.
        HRESULT result = store_->SetCallbackHolder(id_, ThisProcess());
        if (SUCCEEDED(result)) {
            result = RegisterCallback(store_, id_, asked,
                                      [store = store_, id = id_, name = displayName_] {
                                          return static_cast<IBackgroundCopyJob*>(
                                              new (std::nothrow) Job(store, id, name));
                                      });
            if (FAILED(result)) store_->DropCallbackHolder(id_, ThisProcess());
        }
        asked->Release();
        return result;
    }

    HRESULT GetNotifyInterface(IUnknown** callback) override {
        if (callback == nullptr) return E_INVALIDARG;
        *callback = nullptr;
        BG_JOB_STATE state{};
        const HRESULT read = store_->ReadState(id_, state);
        if (FAILED(read)) return read;
        *callback = RegisteredCallback(id_);
        return S_OK;
    }

    HRESULT SetNoProgressTimeout(ULONG seconds) override {
        const HRESULT simulated = Simulated(TransferCall::kSetNoProgressTimeout);
        if (FAILED(simulated)) return simulated;
        return store_->SetNoProgressTimeout(id_, seconds);
    }

    HRESULT GetNoProgressTimeout(ULONG* seconds) override {
        if (seconds == nullptr) return E_POINTER;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (SUCCEEDED(read)) *seconds = job.noProgressTimeout;
        return read;
    }

    HRESULT GetErrorCount(ULONG* errors) override {
        if (errors == nullptr) return E_POINTER;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (SUCCEEDED(read)) *errors = job.errorCount;
        return read;
    }

    HRESULT SetNotifyCmdLine(LPCWSTR program, LPCWSTR parameters) override {
        const HRESULT simulated = Simulated(TransferCall::kSetNotifyCmdLine);
        if (FAILED(simulated)) return simulated;
        if (program == nullptr && parameters != nullptr) return E_INVALIDARG;
        const auto programText = Optional(program);
        const auto parametersText = Optional(parameters);
        if ((programText && programText->size() > kMaxNotifyProgram) ||
            (parametersText && parametersText->size() > kMaxNotifyParameters)) {
            return BG_E_STRING_TOO_LONG;
        }
        return store_->SetNotifyCmdLine(id_, programText, parametersText);
    }

    HRESULT GetNotifyCmdLine(LPWSTR* program, LPWSTR* parameters) override {
        if (program == nullptr || parameters == nullptr) return E_POINTER;
        *program = *parameters = nullptr;
        JobRecord job;
        const HRESULT read = store_->ReadJob(id_, job);
        if (FAILED(read)) return read;
        const HRESULT copied = CopyOut(job.notifyProgram.value_or(WideString()), program);
        if (FAILED(copied)) return copied;
        const HRESULT second = CopyOut(job.notifyParameters.value_or(WideString()), parameters);
        if (FAILED(second)) {
            CoTaskMemFree(*program);
            *program = nullptr;
        }
        return second;
    }

private:
    std::shared_ptr<Store> store_;
    GUID id_;
    WideString displayName_;
};

class Manager final : public IBackgroundCopyManager, ServiceObject {
public:
    explicit Manager(std::shared_ptr<Store> store) : store_(std::move(store)) {}

    HRESULT QueryInterface(REFIID iid, void** object) override {
        return AnswerQuery(iid, object,
                           {{&IID_IUnknown, this}, {&IID_IBackgroundCopyManager, this}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    HRESULT CreateJob(LPCWSTR displayName, BG_JOB_TYPE type, GUID* id,
                      IBackgroundCopyJob** job) override {
        if (job == nullptr) return E_POINTER;
        *job = nullptr;
        const HRESULT simulated = Simulated(TransferCall::kCreateJob);
        if (FAILED(simulated)) return simulated;
        if (displayName == nullptr) return E_INVALIDARG;
        const WideString name = displayName;
        if (name.size() > kMaxDisplayName) return BG_E_STRING_TOO_LONG;
        // Uploads need the server's upload protocol, which this service does
        // not speak.
        if (type == BG_JOB_TYPE_UPLOAD || type == BG_JOB_TYPE_UPLOAD_REPLY) return E_NOTIMPL;
        if (type != BG_JOB_TYPE_DOWNLOAD) return E_INVALIDARG;
        GUID made{};
        const HRESULT created = store_->CreateJob(name, made);
        if (FAILED(created)) return created;
        *job = new (std::nothrow) Job(store_, made, name);
        if (*job == nullptr) return E_OUTOFMEMORY;
        if (id != nullptr) *id = made;
        return S_OK;
    }

    HRESULT GetJob(REFGUID id, IBackgroundCopyJob** job) override {
        if (job == nullptr) return E_POINTER;
        *job = nullptr;
        JobRecord record;
        const HRESULT read = store_->ReadJob(id, record);
        if (FAILED(read)) return read;
        if (record.state == BG_JOB_STATE_ACKNOWLEDGED || record.state == BG_JOB_STATE_CANCELLED) {
            return BG_E_NOT_FOUND;
        }
        *job = new (std::nothrow) Job(store_, id, std::move(record.displayName));
        return *job != nullptr ? S_OK : E_OUTOFMEMORY;
    }

    HRESULT EnumJobs(DWORD flags, IEnumBackgroundCopyJobs** jobs) override {
        if (jobs == nullptr) return E_POINTER;
        *jobs = nullptr;
        const HRESULT simulated = Simulated(TransferCall::kEnumJobs);
        if (FAILED(simulated)) return simulated;
        // Each user's jobs are kept apart, readable by that user alone.
        if (flags == BG_JOB_ENUM_ALL_USERS) return E_ACCESSDENIED;
        if (flags != 0) return E_INVALIDARG;
        std::vector<ListedJob> listing;
        const HRESULT listed = store_->ListJobs(listing);
        if (FAILED(listed)) return listed;
        StartWorkerForDueJobs(*store_);
        using Jobs = Enumeration<IEnumBackgroundCopyJobs, IBackgroundCopyJob, ListedJob>;
        Jobs::Make make = [store = store_](const ListedJob& listed) {
            return static_cast<IBackgroundCopyJob*>(
                new (std::nothrow) Job(store, listed.id, listed.displayName));
        };
        *jobs = new (std::nothrow) Jobs(IID_IEnumBackgroundCopyJobs, std::move(listing), make, true);
        return *jobs != nullptr ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::shared_ptr<Store> store_;
};

}  // namespace

HRESULT CreateManager(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    const HRESULT simulated = Simulated(TransferCall::kCreateManager);
    if (FAILED(simulated)) return simulated;
    std::shared_ptr<Store> store;
    const HRESULT opened = Store::Open(store);
    if (FAILED(opened)) return opened;
    StartWorkerForDueJobs(*store);
    auto* manager = new (std::nothrow) Manager(std::move(store));
    if (manager == nullptr) return E_OUTOFMEMORY;
    const HRESULT answered = manager->QueryInterface(iid, object);
    manager->Release();
    return answered;
}

}  // namespace Kestrow::Posix::Transfer

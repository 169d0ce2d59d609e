// The user's transfer worker: takes the jobs to move one at a time, oldest
// first, downloads each file with libcurl (or copies a local one) into a
// temporary file beside its local name (resuming a partial download of the
// same version where the server allows it), and records progress, transient
// errors (tried again after the job's retry delay, until its no-progress
// timeout) and errors. When a job transfers or fails it runs the job's
// notify command line once.
#include "platform/posix/transfer/worker.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/transfer/local_file.h"
#include "platform/posix/transfer/notify.h"
#include "platform/posix/transfer/store.h"
#include "platform/posix/system/trusted_paths.h"

namespace Kestrow::Posix::Transfer {
namespace {

constexpr Time kProgressInterval = 250;     // ms between progress records
constexpr long kIdlePoll = 100;             // ms between looks at the jobs while waiting
constexpr long kStallSeconds = 60;          // a connection that moves nothing this long fails
constexpr std::size_t kChunk = 256 * 1024;  // bytes read or received at once
// Bytes gathered before they are written: libcurl hands them over 16 KiB at
// a time, and a system call for each costs more than the copy.
constexpr std::size_t kWritePiece = 1u << 20;
// New bytes are synced to the disk once this many have come, or once this
// long has passed since they were last synced.
constexpr UINT64 kSyncBytes = 4u << 20;
constexpr Time kSyncInterval = 2000;  // ms

void PauseMilliseconds(long milliseconds) {
    const timespec pause{milliseconds / 1000, (milliseconds % 1000) * 1000000};
    nanosleep(&pause, nullptr);
}

constexpr HRESULT kDiskFull = HRESULT_FROM_WIN32(ERROR_DISK_FULL);

// A local file that cannot be written: an error, but for a full disk, which
// may have room again once something has been removed from it.
Failure LocalFailure(int error) {
    const HRESULT code = FileError(error);
    return {BG_ERROR_CONTEXT_LOCAL_FILE, code, code == kDiskFull};
}

// The job store could not be changed (its disk is full, say): tried again,
// as a later attempt may find it changed.
Failure StoreFailure(HRESULT code) { return {BG_ERROR_CONTEXT_GENERAL_QUEUE_MANAGER, code, true}; }

// What libcurl's failure means for the job: HTTP statuses of the server's
// trouble, broken connections and timeouts are transient; the rest is not.
Failure TransferFailure(CURLcode code, long status) {
    const auto transport = [](DWORD error, bool transient) {
        return Failure{BG_ERROR_CONTEXT_GENERAL_TRANSPORT, HRESULT_FROM_WIN32(error), transient};
    };
    switch (code) {
        case CURLE_HTTP_RETURNED_ERROR:
            return {BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_HTTP_ERROR(status),
                    status >= 500 || status == 408 || status == 429};
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return transport(ERROR_INTERNET_NAME_NOT_RESOLVED, true);
        case CURLE_COULDNT_CONNECT:
            return transport(ERROR_INTERNET_CANNOT_CONNECT, true);
        case CURLE_OPERATION_TIMEDOUT:
            return transport(ERROR_INTERNET_TIMEOUT, true);
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_GOT_NOTHING:
            return transport(ERROR_INTERNET_CONNECTION_RESET, true);
        case CURLE_FILE_COULDNT_READ_FILE:
        case CURLE_REMOTE_FILE_NOT_FOUND:
            return {BG_ERROR_CONTEXT_REMOTE_FILE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), false};
        case CURLE_UNSUPPORTED_PROTOCOL:
            // Only a redirection leads there: to another scheme than http and
            // https, or from https to http.
            return {BG_ERROR_CONTEXT_REMOTE_FILE, HRESULT_FROM_WIN32(ERROR_WINHTTP_REDIRECT_FAILED),
                    false};
        case CURLE_URL_MALFORMAT:
            return {BG_ERROR_CONTEXT_REMOTE_FILE, E_INVALIDARG, false};
        case CURLE_TOO_MANY_REDIRECTS:
        case CURLE_WEIRD_SERVER_REPLY:
            return {BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_INVALID_SERVER_RESPONSE, false};
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CACERT_BADFILE:
            return transport(12175, false);  // ERROR_INTERNET_SECURE_FAILURE
        default:
            return transport(ERROR_INTERNET_CONNECTION_RESET, true);
    }
}

// A new temporary file beside the local name, made by us alone: hidden, with
// a random name as Windows' service gives it. It is reached, as every file of
// the job's, only through folders and links of the user's or root's.
int MakeTemporary(const std::string& path, std::string& temporary, int& error) {
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    for (int attempt = 0; attempt < 100; ++attempt) {
        unsigned int random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) {
            random = static_cast<unsigned int>(Now()) + static_cast<unsigned int>(attempt);
        }
        char name[32];
        std::snprintf(name, sizeof name, ".BIT%08X.tmp", random);
        temporary = folder + name;
        const int fd = OpenInPlace(temporary, O_RDWR | O_CREAT | O_EXCL, 0666);
        if (fd >= 0) return fd;
        if (errno != EEXIST) break;
    }
    error = errno;
    return -1;
}

// The temporary file of an earlier attempt, if it is still ours.
int ReopenTemporary(const std::string& temporary, UINT64& size) {
    if (temporary.empty()) return -1;
    const int fd = OpenInPlace(temporary, O_RDWR);
    if (fd < 0) return -1;
    struct stat status;
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != geteuid()) {
        close(fd);
        return -1;
    }
    size = static_cast<UINT64>(status.st_size);
    return fd;
}

enum class Outcome { kDone, kStopped, kFailed };

// A validator goes back to the server in If-Range: one with control
// characters is no ETag or date, and is not taken.
bool IsValidator(const std::string& text) {
    return !text.empty() && std::none_of(text.begin(), text.end(), [](unsigned char byte) {
        return byte < 0x20 || byte == 0x7F;
    });
}

// The first byte of a "Content-Range: bytes FIRST-LAST/LENGTH".
std::optional<UINT64> RangeStart(const std::string& value) {
    if (strncasecmp(value.c_str(), "bytes ", 6) != 0) return std::nullopt;
    const char* digits = value.c_str() + 6;
    char* end = nullptr;
    errno = 0;
    const unsigned long long first = std::strtoull(digits, &end, 10);
    if (end == digits || *end != '-' || errno != 0) return std::nullopt;
    return static_cast<UINT64>(first);
}

// The POSIX path of a file URL (file:///path, or file://localhost/path).
std::optional<std::string> LocalFilePath(const std::string& url) {
    std::unique_ptr<CURLU, void (*)(CURLU*)> parsed(curl_url(), curl_url_cleanup);
    char* path = nullptr;
    if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK ||
        curl_url_get(parsed.get(), CURLUPART_PATH, &path, CURLU_URLDECODE) != CURLUE_OK) {
        return std::nullopt;
    }
    const std::string text = path;
    curl_free(path);
    return text;
}

// One file's download into its temporary file.
class Download {
public:
    Download(Store& store, const JobRecord& job, const FileRecord& file)
        : store_(store), job_(job), file_(file) {}

    ~Download() {
        if (fd_ >= 0) close(fd_);
    }

    Outcome Run(Failure& failure) {
        const Outcome opened = Open(failure);
        if (opened != Outcome::kDone) return opened;
        Outcome outcome = Outcome::kFailed;
        if (strncasecmp(file_.url.c_str(), "file://", 7) == 0) {
            outcome = Copy(failure);
        } else {
            // A server that no longer has the part we hold (416), or that
            // answers with another part than the one asked for, sends it all.
            outcome = Fetch(failure);
            if (outcome == Outcome::kFailed && offset_ > 0 && (status_ == 416 || wrongRange_)) {
                outcome = StartAfresh(failure);
                if (outcome == Outcome::kDone) outcome = Fetch(failure);
            }
        }
        if (outcome == Outcome::kStopped) Abandon();
        if (outcome == Outcome::kFailed && failure.code == kDiskFull) GiveBackUncounted();
        return outcome;
    }

private:
    Outcome Open(Failure& failure) {
        UINT64 size = 0;
        fd_ = ReopenTemporary(file_.temporary, size);
        if (fd_ >= 0) {
            // Only the bytes recorded as arrived count, and only when the
            // server named their version: without it nothing tells that the
            // rest belongs to the same file, and the download starts again.
            temporary_ = file_.temporary;
            validator_ = file_.validator;
            recorded_ = file_.transferred;
            return KeepOnly(validator_.empty() ? 0 : std::min(size, file_.transferred), failure);
        }
        int error = 0;
        fd_ = MakeTemporary(file_.path, temporary_, error);
        if (fd_ < 0) {
            failure = LocalFailure(error);
            return Outcome::kFailed;
        }
        const HRESULT set = store_.SetTemporary(job_.number, file_.position, temporary_);
        if (set == S_OK) return Outcome::kDone;
        Abandon();
        if (set == S_FALSE) return Outcome::kStopped;
        failure = StoreFailure(set);
        return Outcome::kFailed;
    }

    // The temporary file once the job has ended without it: nobody's.
    void Abandon() {
        if (!temporary_.empty() &&
            !store_.HoldsTemporary(job_.number, file_.position, temporary_)) {
            RemoveInPlace(temporary_);
        }
    }

    // On a full disk the bytes that the store does not count go at once:
    // they would keep the disk full until the next attempt, which drops them
    // anyway, and the store may need the room to record the failure.
    void GiveBackUncounted() {
        if (fd_ < 0) return;
        const int given = ftruncate(fd_, static_cast<off_t>(recorded_));
        static_cast<void>(given);
    }

    // Drops the bytes kept from before, to fetch the file from its start.
    Outcome StartAfresh(Failure& failure) {
        validator_.clear();
        return KeepOnly(0, failure);
    }

    // Keeps the file's first bytes, the ones that the next response goes
    // on from, and drops the rest. The store forgets the dropped bytes
    // first, so that it never counts more bytes than the disk holds.
    Outcome KeepOnly(UINT64 bytes, Failure& failure) {
        if (recorded_ > bytes) {
            const HRESULT forgotten = store_.Progress(job_.number, file_.position, bytes,
                                                      file_.total, bytes > 0 ? validator_ : "");
            if (forgotten == S_FALSE) return Outcome::kStopped;
            if (FAILED(forgotten)) {
                failure = StoreFailure(forgotten);
                return Outcome::kFailed;
            }
            recorded_ = bytes;
        }
        if (ftruncate(fd_, static_cast<off_t>(bytes)) != 0) {
            failure = LocalFailure(errno);
            return Outcome::kFailed;
        }
        offset_ = bytes;
        return Outcome::kDone;
    }

    // A local file, opened by us (see local_file.h) and copied whole each
    // time: nothing would tell whether it changed since an earlier attempt.
    Outcome Copy(Failure& failure) {
        int source = -1;
        const auto path = LocalFilePath(file_.url);
        const HRESULT opened =
            path ? OpenLocalFile(*path, source) : HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        if (FAILED(opened)) {
            failure = {BG_ERROR_CONTEXT_REMOTE_FILE, opened, false};
            return Outcome::kFailed;
        }
        const Descriptor closing(source);
        struct stat status;
        if (fstat(source, &status) != 0) {
            failure = {BG_ERROR_CONTEXT_REMOTE_FILE, FileError(errno), false};
            return Outcome::kFailed;
        }
        if (!Start(0, static_cast<UINT64>(status.st_size))) return Interrupted(failure);
        std::vector<char> buffer(kChunk);
        for (;;) {
            const ssize_t got = read(source, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) {
                failure = {BG_ERROR_CONTEXT_REMOTE_FILE, FileError(errno), false};
                return Outcome::kFailed;
            }
            if (got == 0) break;
            if (!Write(buffer.data(), static_cast<std::size_t>(got)) || !Record(false)) {
                return Interrupted(failure);
            }
        }
        return Finish(failure);
    }

    Outcome Fetch(Failure& failure) {
        std::unique_ptr<CURL, void (*)(CURL*)> curl(curl_easy_init(), curl_easy_cleanup);
        if (!curl) {
            failure = {BG_ERROR_CONTEXT_GENERAL_QUEUE_MANAGER, E_OUTOFMEMORY, true};
            return Outcome::kFailed;
        }
        CURL* handle = curl.get();
        started_ = false;
        written_ = 0;
        writeError_ = 0;
        storeError_ = S_OK;
        stopped_ = false;
        wrongRange_ = false;
        wrongStatus_ = false;
        status_ = 0;
        std::string range;
        std::unique_ptr<curl_slist, void (*)(curl_slist*)> headers(nullptr, curl_slist_free_all);
        if (offset_ > 0) {
            // Only the same version of the file may be continued.
            range = std::to_string(offset_) + "-";
            curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
            headers.reset(curl_slist_append(nullptr, ("If-Range: " + validator_).c_str()));
            curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers.get());
        }
        curl_easy_setopt(handle, CURLOPT_URL, file_.url.c_str());
        curl_easy_setopt(handle, CURLOPT_PROTOCOLS_STR, "http,https");
        // A server may send us elsewhere on the web, but never from https
        // to http, as Windows' service does not by default.
        const bool secure = strncasecmp(file_.url.c_str(), "https://", 8) == 0;
        curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
        curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(handle, CURLOPT_MAXREDIRS, 10L);
        curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
        // CURLOPT_NOSIGNAL stays off: libcurl then keeps SIGPIPE away while it
        // transfers, and only then, so that notify programs get the signals
        // as a new program has them.
        curl_easy_setopt(handle, CURLOPT_USERAGENT, "Kestrow transfer worker");
        curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, kStallSeconds);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
        curl_easy_setopt(handle, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
        curl_easy_setopt(handle, CURLOPT_BUFFERSIZE, static_cast<long>(kChunk));
        curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &Download::OnHeader);
        curl_easy_setopt(handle, CURLOPT_HEADERDATA, this);
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &Download::OnData);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, this);
        curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &Download::OnProgress);
        curl_easy_setopt(handle, CURLOPT_XFERINFODATA, this);
        curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
        handle_ = handle;

        const CURLcode result = curl_easy_perform(handle);
        curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status_);
        if (stopped_) return Outcome::kStopped;
        // Only a file's bytes are a file: a redirection with nowhere to go,
        // or an answer with no content, is the server's error, as Windows'
        // service reports it.
        if (wrongStatus_ || (result == CURLE_OK && status_ != 200 && status_ != 206)) {
            failure = {BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_HTTP_ERROR(status_), false};
            return Outcome::kFailed;
        }
        if (writeError_ != 0 || FAILED(storeError_) || wrongRange_) return Interrupted(failure);
        if (result != CURLE_OK) {
            // What arrived stays: the next attempt goes on from there.
            if (started_) Record(true);
            failure = TransferFailure(result, status_);
            return Outcome::kFailed;
        }
        if (!started_ && !StartResponse()) return Interrupted(failure);  // an empty body
        return Finish(failure);
    }

    // Every byte is in the temporary file: it is made to last, and the file
    // is done.
    Outcome Finish(Failure& failure) {
        if (!Flush()) return Interrupted(failure);
        if (fsync(fd_) != 0) {
            failure = LocalFailure(errno);
            return Outcome::kFailed;
        }
        const HRESULT done =
            store_.FileDone(job_.number, file_.position, base_ + written_, validator_);
        if (done == S_OK) return Outcome::kDone;
        if (done == S_FALSE) return Outcome::kStopped;
        failure = StoreFailure(done);
        return Outcome::kFailed;
    }

    // Why the bytes stopped coming: a write that failed, a store that could
    // not record them, a part that the server started elsewhere, or a job
    // that is no longer the worker's.
    Outcome Interrupted(Failure& failure) {
        if (writeError_ != 0) {
            failure = LocalFailure(writeError_);
            return Outcome::kFailed;
        }
        if (FAILED(storeError_)) {
            failure = StoreFailure(storeError_);
            return Outcome::kFailed;
        }
        if (wrongRange_) {
            failure = {BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_INVALID_SERVER_RESPONSE, false};
            return Outcome::kFailed;
        }
        return Outcome::kStopped;
    }

    // The first bytes of a response: whether the server continues our part
    // (206 from the offset asked for) or sends the file from its start.
    bool StartResponse() {
        long status = 0;
        curl_easy_getinfo(handle_, CURLINFO_RESPONSE_CODE, &status);
        if (status != 200 && status != 206) {
            wrongStatus_ = true;
            return false;
        }
        if (status == 206 && rangeStart_ != offset_) {
            wrongRange_ = true;
            return false;
        }
        const UINT64 base = status == 206 ? offset_ : 0;
        curl_off_t length = -1;
        curl_easy_getinfo(handle_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        return Start(base, length >= 0 ? base + static_cast<UINT64>(length) : BG_SIZE_UNKNOWN);
    }

    // The bytes that follow go to base; what the file held past it is dropped.
    bool Start(UINT64 base, UINT64 total) {
        started_ = true;
        base_ = base;
        durable_ = base;
        total_ = total;
        pending_.clear();
        if (base_ == 0 && offset_ > 0) {
            if (ftruncate(fd_, 0) != 0) {
                writeError_ = errno;
                return false;
            }
            recorded_ = 0;
        }
        return Record(true);
    }

    // Takes the bytes that arrived; they are written a piece at a time.
    bool Write(const char* data, std::size_t bytes) {
        if (pending_.capacity() < kWritePiece) pending_.reserve(kWritePiece);
        pending_.insert(pending_.end(), data, data + bytes);
        return pending_.size() < kWritePiece || Flush();
    }

    // Writes the bytes gathered so far, and starts writing them out to the
    // disk without waiting for it, so that a later sync has little left to
    // wait for.
    bool Flush() {
        const off_t at = static_cast<off_t>(base_ + written_);
        for (std::size_t done = 0; done < pending_.size();) {
            const ssize_t wrote = pwrite(fd_, pending_.data() + done, pending_.size() - done,
                                         at + static_cast<off_t>(done));
            if (wrote < 0) {
                if (errno == EINTR) continue;
                writeError_ = errno;
                return false;
            }
            done += static_cast<std::size_t>(wrote);
        }
        if (!pending_.empty()) {
            sync_file_range(fd_, at, static_cast<off_t>(pending_.size()), SYNC_FILE_RANGE_WRITE);
        }
        written_ += pending_.size();
        pending_.clear();
        return true;
    }

    // Records the bytes that arrived; false once the job is no longer the
    // worker's to move (suspended, cancelled, completed), or when they cannot
    // be made to last or recorded. Only bytes on the disk are recorded, so
    // that a resume after a crash never keeps a part that was lost; they are
    // synced when some megabytes or seconds have come since the last time.
    bool Record(bool now) {
        const Time time = Now();
        if (!now && time - lastRecord_ < kProgressInterval) return true;
        lastRecord_ = time;
        const UINT64 arrived = base_ + written_ + pending_.size();
        if (arrived > durable_ &&
            (now || arrived - durable_ >= kSyncBytes || time - lastSync_ >= kSyncInterval)) {
            if (!Flush()) return false;
            if (fdatasync(fd_) != 0) {
                writeError_ = errno;
                return false;
            }
            durable_ = arrived;
            lastSync_ = time;
        }
        const HRESULT recorded =
            store_.Progress(job_.number, file_.position, durable_, total_, validator_);
        if (recorded == S_OK) {
            recorded_ = durable_;
            return true;
        }
        if (recorded == S_FALSE) {
            stopped_ = true;
        } else {
            storeError_ = recorded;
        }
        return false;
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* self) {
        auto& download = *static_cast<Download*>(self);
        const std::string line(data, size * count);
        const auto value = [&](const char* name) -> std::optional<std::string> {
            const std::size_t length = std::strlen(name);
            if (line.size() <= length || strncasecmp(line.c_str(), name, length) != 0) {
                return std::nullopt;
            }
            std::string text = line.substr(length);
            text.erase(0, text.find_first_not_of(" \t"));
            text.erase(text.find_last_not_of(" \t\r\n") + 1);
            return text;
        };
        if (line.compare(0, 5, "HTTP/") == 0) {
            // A new response, after a redirection.
            download.validator_.clear();
            download.rangeStart_.reset();
        } else if (auto tag = value("ETag:"); tag && IsValidator(*tag)) {
            download.validator_ = *tag;
        } else if (auto modified = value("Last-Modified:");
                   modified && IsValidator(*modified) && download.validator_.empty()) {
            download.validator_ = *modified;
        } else if (auto range = value("Content-Range:")) {
            download.rangeStart_ = RangeStart(*range);
        }
        return size * count;
    }

    static size_t OnData(char* data, size_t size, size_t count, void* self) {
        auto& download = *static_cast<Download*>(self);
        if (!download.started_ && !download.StartResponse()) return 0;
        const size_t bytes = size * count;
        if (!download.Write(data, bytes)) return 0;
        return download.Record(false) ? bytes : 0;
    }

    // Called while nothing arrives too: a stalled job that is cancelled or
    // suspended stops at once.
    static int OnProgress(void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
        auto& download = *static_cast<Download*>(self);
        if (download.started_) return download.Record(false) ? 0 : 1;
        const Time time = Now();
        if (time - download.lastRecord_ < kProgressInterval) return 0;
        download.lastRecord_ = time;
        BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
        if (FAILED(download.store_.ReadState(download.job_.id, state)) ||
            (state != BG_JOB_STATE_CONNECTING && state != BG_JOB_STATE_TRANSFERRING)) {
            download.stopped_ = true;
            return 1;
        }
        return 0;
    }

    Store& store_;
    const JobRecord& job_;
    const FileRecord& file_;
    CURL* handle_ = nullptr;
    int fd_ = -1;
    std::string temporary_;
    UINT64 offset_ = 0;   // bytes of the temporary file kept from before
    UINT64 base_ = 0;     // where this response's bytes go
    UINT64 written_ = 0;  // bytes of this response written to the file
    std::vector<char> pending_;  // bytes of this response still to be written
    UINT64 durable_ = 0;  // bytes synced to the disk
    // Bytes at the file's start that are on the disk and that the store
    // counts.
    UINT64 recorded_ = 0;
    UINT64 total_ = BG_SIZE_UNKNOWN;
    std::string validator_;
    std::optional<UINT64> rangeStart_;  // of a 206 response
    bool started_ = false;
    bool stopped_ = false;
    bool wrongRange_ = false;  // a 206 from another offset than the one asked for
    bool wrongStatus_ = false;  // bytes of an answer that is neither 200 nor 206
    int writeError_ = 0;
    HRESULT storeError_ = S_OK;
    long status_ = 0;
    Time lastRecord_ = 0;
    Time lastSync_ = 0;
};

}  // namespace

HRESULT MoveJob(Store& store, const JobRecord& job) {
    // The store's room, given back on a full disk, is made again once the
    // disk has room for it.
    store.KeepRoom();
    const HRESULT started = store.StartMoving(job.number);
    if (started != S_OK) return started;
    for (const auto& file : job.files) {
        if (file.complete) continue;
        Failure failure{};
        switch (Download(store, job, file).Run(failure)) {
            case Outcome::kDone:
                continue;
            case Outcome::kStopped:
                return S_OK;
            case Outcome::kFailed: {
                bool ended = false;
                const HRESULT failed = store.Fail(job.number, failure, Now(), ended);
                if (ended) Notify(store, job.number);
                return failed;
            }
        }
    }
    bool transferred = false;
    const HRESULT finished = store.Finish(job.number, transferred);
    if (transferred) Notify(store, job.number);
    return finished;
}

namespace {

// Moves jobs until none is left to move.
void MoveJobs(Store& store) {
    for (;;) {
        for (const auto job : store.TimeOutStalledJobs(Now())) Notify(store, job);
        // Notifications held for the callback of a process that has ended
        // since: the command line runs in its place.
        for (const auto& [job, holder] : store.HeldNotifications()) {
            if (!ProcessLives(holder)) Notify(store, job);
        }
        if (const auto job = store.NextJobToMove(Now())) {
            // A store that cannot record what became of the job (its disk is
            // full) is not tried again at once, but after the job's retry
            // delay, as a transient error would be.
            if (FAILED(MoveJob(store, *job))) {
                PauseMilliseconds(static_cast<long>(job->retryDelay) * 1000);
            }
            continue;
        }
        if (!store.AnyJobToMove()) return;
        PauseMilliseconds(kIdlePoll);  // transient errors wait for their retry
    }
}

// The lock file names the worker that holds it, for people and tests; the
// lock is what counts.
void WriteProcessId(int lock) {
    if (ftruncate(lock, 0) != 0) return;
    const std::string pid = std::to_string(getpid()) + "\n";
    const ssize_t wrote = pwrite(lock, pid.data(), pid.size(), 0);
    static_cast<void>(wrote);
}

void EraseProcessId(int lock) {
    const int erased = ftruncate(lock, 0);
    static_cast<void>(erased);
}

}  // namespace

int ServeJobs(const std::string& folder) {
    std::shared_ptr<Store> store;
    if (FAILED(Store::OpenFolder(folder, store))) return 1;
    const std::string lockPath = folder + "/" + kWorkerLockName;
    const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    struct stat status;
    if (lock < 0 || fstat(lock, &status) != 0 || status.st_uid != geteuid()) return 1;
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) return 1;
    // Another worker's lock means it moves the jobs. Having let go, a
    // worker looks once more, so that a job queued meanwhile (whose process
    // saw the lock held and started nobody) is moved all the same.
    while (flock(lock, LOCK_EX | LOCK_NB) == 0) {
        WriteProcessId(lock);
        MoveJobs(*store);
        EraseProcessId(lock);
        flock(lock, LOCK_UN);
        if (!store->AnyJobToMove()) break;
    }
    curl_global_cleanup();
    close(lock);
    return 0;
}

}  // namespace Kestrow::Posix::Transfer

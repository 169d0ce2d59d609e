// Files, pipes and handles.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "platform/posix/system/clock.h"
#include "platform/posix/system/files.h"
#include "platform/posix/system/handles.h"
#include "platform/posix/system/paths.h"
#include "platform/posix/system/trusted_paths.h"

namespace Kestrow::Posix {
namespace {

bool WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return false;
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
    return true;
}

}  // namespace

int MakeFileBeside(const Place& place, mode_t mode, std::string& temporary) {
    thread_local std::mt19937_64 random{std::random_device{}()};
    for (int attempt = 0; attempt < 16; ++attempt) {
        temporary = ".kestrow-" + std::to_string(random()) + ".tmp";
        const int fd = openat(place.folder.Get(), temporary.c_str(),
                              O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0 || errno != EEXIST) return fd;
    }
    errno = EEXIST;
    return -1;
}

void KeepModeAndOwner(int fd, const struct stat& replaced) {
    if (fchmod(fd, replaced.st_mode & 07777) != 0) return;
    if (geteuid() == 0 && fchown(fd, replaced.st_uid, replaced.st_gid) != 0) return;
}

void FlushFolder(const Place& place) {
    // A folder open as a path only cannot be flushed; it is opened again.
    const int fd = openat(place.folder.Get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

DWORD ReplaceFile(const std::string& path, std::string_view bytes, mode_t mode) {
    Place place;
    if (const int error = FindPlace(path, place)) return PlaceErrorOf(error);
    struct stat replaced;
    const bool replacesFile =
        fstatat(place.folder.Get(), place.name.c_str(), &replaced, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(replaced.st_mode);
    std::string temporary;
    const int fd = MakeFileBeside(place, mode, temporary);
    if (fd < 0) return FileErrorOf(errno);
    if (replacesFile) KeepModeAndOwner(fd, replaced);
    bool written = WriteAll(fd, bytes) && fsync(fd) == 0;
    int error = written ? 0 : errno;
    if (close(fd) != 0 && written) {
        written = false;
        error = errno;
    }
    if (!written || renameat(place.folder.Get(), temporary.c_str(), place.folder.Get(),
                             place.name.c_str()) != 0) {
        if (written) error = errno;
        unlinkat(place.folder.Get(), temporary.c_str(), 0);
        return FileErrorOf(error);
    }
    FlushFolder(place);
    return ERROR_SUCCESS;
}

}  // namespace Kestrow::Posix

namespace Kestrow::Win32 {

using Posix::HandleObject;
using Posix::MakeHandle;
using Posix::WindowsTime;

HANDLE CreateFileA(LPCSTR windowsPath, DWORD access, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD disposition, DWORD, HANDLE) {
    struct stat status;  // what the path names now (st_mode 0: nothing)
    const auto path = Posix::PosixPath(windowsPath, &status);
    if (!path) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    int flags = O_CLOEXEC;
    const bool reads = access & GENERIC_READ, writes = access & GENERIC_WRITE;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (disposition) {
        case CREATE_NEW:
            flags |= O_CREAT | O_EXCL;
            break;
        case CREATE_ALWAYS:
            flags |= O_CREAT | O_TRUNC;
            break;
        case OPEN_EXISTING:
            break;
        case OPEN_ALWAYS:
            flags |= O_CREAT;
            break;
        case TRUNCATE_EXISTING:
            flags |= O_TRUNC;
            break;
        default:
            SetLastError(ERROR_INVALID_PARAMETER);
            return INVALID_HANDLE_VALUE;
    }
    const bool existed = status.st_mode != 0;
    if (S_ISDIR(status.st_mode)) {
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    // A file opened for writing, or that the open may make or empty, is
    // reached only through folders and links of the caller's or root's, and
    // never through a link in its own place, so that a link planted where the
    // library keeps its files cannot turn its writes to another file; and
    // only regular files open, without waiting for a FIFO's other end.
    int fd;
    if (writes || (flags & (O_CREAT | O_TRUNC))) {
        Posix::Place place;
        if (const int error = Posix::FindPlace(*path, place)) {
            SetLastError(Posix::PlaceErrorOf(error));
            return INVALID_HANDLE_VALUE;
        }
        fd = openat(place.folder.Get(), place.name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK, 0666);
        if (fd < 0) {
            SetLastError(errno == ENXIO ? ERROR_ACCESS_DENIED : Posix::FileErrorOf(errno));
            return INVALID_HANDLE_VALUE;
        }
    } else {
        fd = open(path->c_str(), flags | O_NONBLOCK, 0666);
        if (fd < 0) {
            SetLastError(errno == ENXIO ? ERROR_ACCESS_DENIED : Posix::OpenErrorOf(errno, *path));
            return INVALID_HANDLE_VALUE;
        }
    }
    if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(fd);
        SetLastError(ERROR_ACCESS_DENIED);
        return INVALID_HANDLE_VALUE;
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Windows tells a caller that created or opened "always" whether the file was there.
    const bool always = disposition == CREATE_ALWAYS || disposition == OPEN_ALWAYS;
    SetLastError(always && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
    HandleObject made{HandleObject::Kind::kFile, fd};
    made.stream = std::make_shared<Posix::Stream>();
    return MakeHandle(std::move(made));
}

HANDLE CreateFileW(LPCWSTR windowsPath, DWORD access, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD disposition, DWORD attributes,
                   HANDLE templateFile) {
    const auto path = windowsPath != nullptr ? Posix::NarrowPath(windowsPath) : std::nullopt;
    if (!path) {
        SetLastError(windowsPath == nullptr ? ERROR_PATH_NOT_FOUND : ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    return CreateFileA(path->c_str(), access, shareMode, security, disposition, attributes,
                       templateFile);
}

namespace {

// The file or pipe end behind a handle, or null with the last error set; the
// count that the call reports starts at 0.
HandleObject* FileObject(HANDLE handle, LPDWORD count) {
    if (count != nullptr) *count = 0;
    HandleObject* object = Posix::UsedObject(handle);
    if (object == nullptr || object->fd < 0) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return object;
}

}  // namespace

namespace {

// Reads into the buffer, as often as a signal interrupts; what read() answers.
ssize_t ReadSome(int fd, void* buffer, std::size_t bytes) {
    ssize_t got;
    do {
        got = read(fd, buffer, bytes);
    } while (got < 0 && errno == EINTR);
    return got;
}

// Writes every byte; 0, or the errno of the write that failed (with what was
// written before it in written).
int WriteAll(int fd, const char* bytes, std::size_t size, std::size_t& written) {
    written = 0;
    while (written < size) {
        const ssize_t put = write(fd, bytes + written, size - written);
        if (put < 0 && errno == EINTR) continue;
        if (put < 0) return errno;
        written += static_cast<std::size_t>(put);
    }
    return 0;
}

// Passes what a file's writes left behind to the system; the errno of a
// failure, or 0.
int Flush(Posix::Stream& stream, int fd) {
    std::size_t written = 0;
    const int error = WriteAll(fd, stream.behind.get(), stream.behindEnd, written);
    stream.behindEnd = 0;
    return error;
}

DWORD WriteError(int error) {
    switch (error) {
        case EPIPE:
            return ERROR_NO_DATA;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

// The bytes a pipe's stream holds, read ahead.
std::size_t Ahead(const Posix::Stream& stream) { return stream.aheadEnd - stream.aheadFrom; }

// Reads ahead from a pipe into its stream: as much as one read gives, up to
// the stream's size; it waits for bytes as a read of the pipe does. What
// read() answers.
ssize_t ReadAhead(Posix::Stream& stream, int fd) {
    if (!stream.ahead) stream.ahead.reset(new char[Posix::Stream::kBytes]);
    const ssize_t got = ReadSome(fd, stream.ahead.get(), Posix::Stream::kBytes);
    stream.aheadFrom = 0;
    stream.aheadEnd = got > 0 ? static_cast<std::size_t>(got) : 0;
    return got;
}

// A read of a file, after what its own writes left behind.
[[gnu::noinline]] BOOL ReadFromFile(HandleObject& object, LPVOID buffer, DWORD bytes,
                                    LPDWORD bytesRead) {
    Posix::StreamLock lock(*object.stream);
    if (const int error = Flush(*object.stream, object.fd)) {
        SetLastError(WriteError(error));
        return FALSE;
    }
    const ssize_t got = ReadSome(object.fd, buffer, bytes);
    if (got < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(got);
    return TRUE;
}

// Reads ahead from a pipe whose stream holds nothing; false with the last
// error set when the read fails or no writer is left.
[[gnu::noinline]] bool RefillAhead(Posix::Stream& stream, int fd) {
    const ssize_t got = ReadAhead(stream, fd);
    if (got < 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return false;
    }
    // A pipe whose writers have all gone reads as broken.
    if (got == 0) {
        SetLastError(ERROR_BROKEN_PIPE);
        return false;
    }
    return true;
}

// A write that goes to the system now: to a pipe, or a file's large write
// after what was left behind. The count written, if asked for, is set.
[[gnu::noinline]] BOOL WriteThrough(HandleObject& object, const char* data, DWORD bytes,
                                    LPDWORD bytesWritten) {
    auto& stream = *object.stream;
    const bool pipe = object.kind == HandleObject::Kind::kPipe;
    if (!pipe && stream.behindEnd > 0) {
        if (const int error = Flush(stream, object.fd)) {
            SetLastError(WriteError(error));
            return FALSE;
        }
    }
    // A pipe without readers fails the write; it must not end the process.
    sigset_t pipeSignal, previous;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    if (pipe) pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
    std::size_t written = 0;
    const int error = WriteAll(object.fd, data, bytes, written);
    if (pipe) {
        if (error == EPIPE) {
            const timespec now{0, 0};
            sigtimedwait(&pipeSignal, nullptr, &now);
        }
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    }
    if (bytesWritten != nullptr) *bytesWritten = static_cast<DWORD>(written);
    if (error != 0) {
        SetLastError(WriteError(error));
        return FALSE;
    }
    return TRUE;
}

}  // namespace

BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED) {
    HandleObject* const object = FileObject(file, bytesRead);
    if (object == nullptr) return FALSE;
    if (object->kind != HandleObject::Kind::kPipe) {
        return ReadFromFile(*object, buffer, bytes, bytesRead);
    }
    if (bytes == 0) return TRUE;
    Posix::StreamLock lock(*object->stream);
    auto& stream = *object->stream;
    if (Ahead(stream) == 0 && !RefillAhead(stream, object->fd)) return FALSE;
    const std::size_t given = std::min<std::size_t>(bytes, Ahead(stream));
    std::memcpy(buffer, stream.ahead.get() + stream.aheadFrom, given);
    stream.aheadFrom += given;
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(given);
    return TRUE;
}

BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten, LPOVERLAPPED) {
    HandleObject* const object = FileObject(file, bytesWritten);
    if (object == nullptr) return FALSE;
    Posix::StreamLock lock(*object->stream);
    auto& stream = *object->stream;
    const char* data = static_cast<const char*>(buffer);
    // Small writes to a file gather behind; the file gets them 64 KiB at a
    // time.
    if (object->kind != HandleObject::Kind::kPipe && bytes < Posix::Stream::kBytes) {
        if (stream.behindEnd + bytes > Posix::Stream::kBytes) {
            if (const int error = Flush(stream, object->fd)) {
                SetLastError(WriteError(error));
                return FALSE;
            }
        }
        if (!stream.behind) stream.behind.reset(new char[Posix::Stream::kBytes]);
        std::memcpy(stream.behind.get() + stream.behindEnd, data, bytes);
        stream.behindEnd += bytes;
        if (bytesWritten != nullptr) *bytesWritten = bytes;
        return TRUE;
    }
    return WriteThrough(*object, data, bytes, bytesWritten);
}

BOOL CloseHandle(HANDLE handle) {
    // The pseudo-handles need no closing.
    if (handle == GetCurrentProcess() || handle == GetCurrentThread()) return TRUE;
    const auto object = Posix::RemoveObject(handle);
    if (object == nullptr) return FALSE;
    // A file gets what its writes left behind before it is closed.
    int error = 0;
    if (object->stream != nullptr) {
        Posix::StreamLock lock(*object->stream);
        error = Flush(*object->stream, object->fd);
    }
    if (object->fd >= 0) close(object->fd);
    if (object->kind == HandleObject::Kind::kProcess && !Posix::WaitForProcess(*object, 0)) {
        // On Windows a process whose last handle is closed leaves nothing
        // behind; on POSIX an ended child stays a zombie until it is waited
        // for. The library itself always waits for its children before it
        // closes their handles, so this thread starts only for a caller of
        // the layer that closes a running child's handle: it stands in for
        // what Windows' kernel does, and ends when the child ends.
        std::thread([pid = object->pid] {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }).detach();
    }
    if (error != 0) {
        SetLastError(WriteError(error));
        return FALSE;
    }
    return TRUE;
}

BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, LPSECURITY_ATTRIBUTES, DWORD size) {
    if (readEnd == nullptr || writeEnd == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return FALSE;
    }
    if (size > 0) fcntl(fds[1], F_SETPIPE_SZ, static_cast<int>(size));
    for (int end = 0; end < 2; ++end) {
        HandleObject made{HandleObject::Kind::kPipe, fds[end]};
        made.stream = std::make_shared<Posix::Stream>();
        *(end == 0 ? readEnd : writeEnd) = MakeHandle(std::move(made));
    }
    return TRUE;
}

BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available,
                   LPDWORD leftInMessage) {
    HandleObject* const object = FileObject(pipe, read);
    if (object == nullptr) return FALSE;
    if (object->kind != HandleObject::Kind::kPipe) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Posix::StreamLock lock(*object->stream);
    auto& stream = *object->stream;
    // What was read ahead, and what the pipe itself holds beyond it.
    int waiting = 0;
    if (Ahead(stream) == 0) {
        if (ioctl(object->fd, FIONREAD, &waiting) != 0) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (waiting == 0) {
            // Nothing to read: the pipe is broken when no writer is left. The
            // last writer may have written and gone since the bytes were
            // counted, so they are counted again once it has gone: what it
            // wrote is still there to be read.
            pollfd end{object->fd, POLLIN, 0};
            if (poll(&end, 1, 0) == 1 && (end.revents & POLLHUP) &&
                (ioctl(object->fd, FIONREAD, &waiting) != 0 || waiting == 0)) {
                SetLastError(ERROR_BROKEN_PIPE);
                return FALSE;
            }
        }
        if (waiting > 0 && buffer != nullptr && size > 0 && ReadAhead(stream, object->fd) < 0) {
            SetLastError(ERROR_ACCESS_DENIED);
            return FALSE;
        }
    }
    const std::size_t total = Ahead(stream) + static_cast<std::size_t>(Ahead(stream) ? 0 : waiting);
    if (buffer != nullptr && size > 0) {
        // A copy of the first bytes, which stay to be read.
        const std::size_t copied = std::min<std::size_t>(size, Ahead(stream));
        std::memcpy(buffer, stream.ahead.get() + stream.aheadFrom, copied);
        if (read != nullptr) *read = static_cast<DWORD>(copied);
    }
    if (available != nullptr) *available = static_cast<DWORD>(total);
    if (leftInMessage != nullptr) *leftInMessage = 0;
    return TRUE;
}

BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information) {
    HandleObject* const object = FileObject(file, nullptr);
    if (object == nullptr) return FALSE;
    if (information == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    struct stat status;
    if (fstat(object->fd, &status) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    const auto size = static_cast<unsigned long long>(status.st_size);
    const auto index = static_cast<unsigned long long>(status.st_ino);
    *information = {};
    information->dwFileAttributes = S_ISDIR(status.st_mode)           ? FILE_ATTRIBUTE_DIRECTORY
                                    : (status.st_mode & 0222) == 0    ? FILE_ATTRIBUTE_READONLY
                                                                      : FILE_ATTRIBUTE_NORMAL;
    // Linux keeps no time of a file's making; its last change stands in.
    information->ftCreationTime = WindowsTime(status.st_ctim);
    information->ftLastAccessTime = WindowsTime(status.st_atim);
    information->ftLastWriteTime = WindowsTime(status.st_mtim);
    information->dwVolumeSerialNumber = static_cast<DWORD>(status.st_dev);
    information->nFileSizeHigh = static_cast<DWORD>(size >> 32);
    information->nFileSizeLow = static_cast<DWORD>(size & 0xFFFFFFFF);
    information->nNumberOfLinks = static_cast<DWORD>(status.st_nlink);
    information->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    information->nFileIndexLow = static_cast<DWORD>(index & 0xFFFFFFFF);
    return TRUE;
}

BOOL CopyFileA(LPCSTR existing, LPCSTR copy, BOOL failIfExists) {
    const auto from = Posix::PosixPath(existing);
    const auto to = Posix::PosixPath(copy);
    if (!from || !to) {
        SetLastError(ERROR_PATH_NOT_FOUND);
        return FALSE;
    }
    // The copy is the caller's own, so only a file that the layer would run
    // or load is copied: a copy must never make another user's file trusted.
    struct stat status;
    DWORD error = ERROR_SUCCESS;
    const Posix::Descriptor source(Posix::OpenTrustedFile(*from, status, error));
    if (!source.Valid()) {
        SetLastError(error);
        return FALSE;
    }
    // The copy is made beside its name and then put in its place, so that it
    // is whole or not there, and replaces (never writes through) whatever had
    // the name. It keeps the original's permissions, so that a program stays
    // runnable.
    Posix::Place place;
    if (const int failure = Posix::FindPlace(*to, place)) {
        SetLastError(Posix::PlaceErrorOf(failure));
        return FALSE;
    }
    std::string made;
    const int target = Posix::MakeFileBeside(place, 0600, made);
    if (target < 0) {
        SetLastError(Posix::FileErrorOf(errno));
        return FALSE;
    }
    bool complete = fchmod(target, status.st_mode & 0777) == 0;
    char chunk[65536];
    while (complete) {
        const ssize_t got = read(source.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            complete = got == 0;
            break;
        }
        for (ssize_t put = 0; put < got && complete;) {
            const ssize_t now = write(target, chunk + put, static_cast<std::size_t>(got - put));
            if (now < 0 && errno == EINTR) continue;
            complete = now > 0;
            put += now > 0 ? now : 0;
        }
    }
    int failure = complete ? 0 : errno;
    if (close(target) != 0 && complete) {
        complete = false;
        failure = errno;
    }
    const int folder = place.folder.Get();
    if (complete) {
        // Fail if exists: a link to the name is made only where none is.
        const int placed = failIfExists
                               ? linkat(folder, made.c_str(), folder, place.name.c_str(), 0)
                               : renameat(folder, made.c_str(), folder, place.name.c_str());
        if (placed != 0) failure = errno;
        complete = placed == 0;
    }
    if (!complete || failIfExists) unlinkat(folder, made.c_str(), 0);
    if (!complete) {
        SetLastError(Posix::FileErrorOf(failure));
        return FALSE;
    }
    return TRUE;
}

}  // namespace Kestrow::Win32

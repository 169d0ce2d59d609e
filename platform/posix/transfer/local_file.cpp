#include "platform/posix/transfer/local_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/posix/system/trusted_paths.h"

namespace Kestrow::Posix::Transfer {
namespace {

HRESULT FromErrno(int error) {
    switch (error) {
        case ENOENT:
            return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
        case ENOTDIR:
            return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
        case ENOMEM:
            return E_OUTOFMEMORY;
        default:  // EACCES, EPERM, ELOOP, EISDIR and the like
            return E_ACCESSDENIED;
    }
}

}  // namespace

HRESULT OpenLocalFile(const std::string& path, int& fd) {
    fd = -1;
    if (path.empty() || path[0] != '/') return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    // The path is walked a name at a time, as the kernel walks it, but no
    // link is followed without a look at its owner.
    Place place;
    if (const int error = FindPlace(path, place, true)) return FromErrno(error);
    // The file itself: opened without following a link that may have taken
    // its name since, and without waiting for a FIFO's writer.
    const int file = openat(place.folder.Get(), place.name.c_str(),
                            O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (file < 0) return FromErrno(errno);
    struct stat status;
    if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(file);
        return E_ACCESSDENIED;
    }
    fd = file;
    return S_OK;
}

}  // namespace Kestrow::Posix::Transfer

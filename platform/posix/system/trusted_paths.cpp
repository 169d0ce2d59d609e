#include "platform/posix/system/trusted_paths.h"

#include <fcntl.h>
#include <limits.h>

#include <algorithm>
#include <cerrno>
#include <deque>

namespace Kestrow::Posix {
namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

std::deque<std::string> Names(const std::string& path) {
    std::deque<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

Descriptor OpenRoot() { return Descriptor(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); }

}  // namespace

bool TrustedOwner(uid_t owner) { return owner == geteuid() || owner == 0; }

bool MayRunOrLoad(const struct stat& file) {
    return S_ISREG(file.st_mode) && TrustedOwner(file.st_uid) &&
           (file.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int OpenFileBehindTrustedLink(const std::string& path, struct stat& status, bool& untrustedLink) {
    // Most files are no link, and are opened at once. Another user's link is
    // not followed at all, since what it names might be a device that acts
    // on being opened; its owner is looked at again once it has been
    // followed, in case it was replaced meanwhile.
    constexpr int kOpen = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    untrustedLink = false;
    struct stat link;
    int fd = open(path.c_str(), kOpen | O_NOFOLLOW);
    const bool linked = fd < 0 && errno == ELOOP;
    if (linked) {
        if (lstat(path.c_str(), &link) == 0 && !TrustedOwner(link.st_uid)) {
            untrustedLink = true;
            return -1;
        }
        fd = open(path.c_str(), kOpen);
    }
    if (fd < 0) return -1;
    if (fstat(fd, &status) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (linked && (lstat(path.c_str(), &link) != 0 ||
                   (S_ISLNK(link.st_mode) && !TrustedOwner(link.st_uid)))) {
        close(fd);
        untrustedLink = true;
        return -1;
    }
    return fd;
}

int OpenTrustedFile(const std::string& path, struct stat& status, DWORD& error) {
    bool untrustedLink = false;
    const int fd = OpenFileBehindTrustedLink(path, status, untrustedLink);
    if (fd < 0) {
        error = untrustedLink ? ERROR_ACCESS_DENIED : OpenErrorOf(errno, path);
        return -1;
    }
    if (!MayRunOrLoad(status)) {
        close(fd);
        error = ERROR_ACCESS_DENIED;
        return -1;
    }
    return fd;
}

int FindPlace(const std::string& path, Place& place, bool followLast) {
    if (path.empty()) return ENOENT;
    std::deque<std::string> names = Names(path);
    // A path that ends in a slash names a folder.
    if (names.empty() || path.back() == '/') return EISDIR;
    Descriptor folder(path[0] == '/' ? OpenRoot()
                                     : Descriptor(open(".", O_PATH | O_DIRECTORY | O_CLOEXEC)));
    if (!folder.Valid()) return errno;
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (name == "." || name == "..") {
            if (last) return EISDIR;
            if (name == "..") {
                Descriptor parent(openat(folder.Get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (!parent.Valid()) return errno;
                folder = std::move(parent);
            }
            continue;
        }
        if (last && !followLast) {
            place.folder = std::move(folder);
            place.name = name;
            return 0;
        }
        Descriptor entry(openat(folder.Get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
        struct stat status;
        if (!entry.Valid() || fstat(entry.Get(), &status) != 0) {
            // A last name that is not there yet is the place of a new file.
            if (last && errno == ENOENT) {
                place.folder = std::move(folder);
                place.name = name;
                return 0;
            }
            return errno;
        }
        if (S_ISLNK(status.st_mode)) {
            if (!TrustedOwner(status.st_uid)) return EACCES;
            if (++links > kMaxLinks) return ELOOP;
            char target[PATH_MAX];
            const ssize_t length = readlinkat(entry.Get(), "", target, sizeof target);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) return EACCES;
            const std::string text(target, static_cast<std::size_t>(length));
            if (text[0] == '/') {
                folder = OpenRoot();
                if (!folder.Valid()) return errno;
            }
            std::deque<std::string> more = Names(text);
            // A link to a folder ("dir/") in the last name's place names it.
            if (last && text.back() == '/') more.push_back(".");
            names.insert(names.begin(), more.begin(), more.end());
            if (names.empty()) return EISDIR;  // a link to "/"
            continue;
        }
        if (last) {
            if (S_ISDIR(status.st_mode)) return EISDIR;
            place.folder = std::move(folder);
            place.name = name;
            return 0;
        }
        if (!S_ISDIR(status.st_mode)) return ENOTDIR;
        folder = std::move(entry);
    }
    return EISDIR;
}

int OpenInPlace(const std::string& path, int flags, mode_t mode) {
    Place place;
    if (const int error = FindPlace(path, place)) {
        errno = error;
        return -1;
    }
    return openat(place.folder.Get(), place.name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

int RenameInPlace(const std::string& from, const std::string& to) {
    Place source, target;
    int error = FindPlace(from, source);
    if (error == 0) error = FindPlace(to, target);
    if (error != 0) {
        errno = error;
        return -1;
    }
    return renameat(source.folder.Get(), source.name.c_str(), target.folder.Get(),
                    target.name.c_str());
}

int RemoveInPlace(const std::string& path) {
    Place place;
    if (const int error = FindPlace(path, place)) {
        errno = error;
        return -1;
    }
    return unlinkat(place.folder.Get(), place.name.c_str(), 0);
}

DWORD FileErrorOf(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOTDIR:
            return ERROR_PATH_NOT_FOUND;
        case EEXIST:
            return ERROR_FILE_EXISTS;
        case ENOSPC:
        case EDQUOT:
            return ERROR_DISK_FULL;
        case ENAMETOOLONG:
            return ERROR_FILENAME_EXCED_RANGE;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:  // EACCES, EPERM, ELOOP, EISDIR, ENXIO, EROFS and the like
            return ERROR_ACCESS_DENIED;
    }
}

DWORD PlaceErrorOf(int error) {
    return error == ENOENT ? ERROR_PATH_NOT_FOUND : FileErrorOf(error);
}

DWORD OpenErrorOf(int error, const std::string& path) {
    if (error != ENOENT) return FileErrorOf(error);
    const std::size_t slash = path.find_last_of('/');
    struct stat status;
    const bool folderExists =
        slash == std::string::npos || stat(path.substr(0, slash + 1).c_str(), &status) == 0;
    return folderExists ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND;
}

}  // namespace Kestrow::Posix

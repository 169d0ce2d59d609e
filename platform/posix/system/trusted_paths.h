// The two rules by which the POSIX layer keeps clear of what another user
// could have planted on a shared machine (in /tmp, in a shared folder, in a
// folder of the host's that someone else may write):
//
//  - what the layer runs, loads or copies is a regular file that its owner,
//    the caller or root, alone may write, reached through no link that
//    someone else made (OpenTrustedFile);
//  - what the layer writes or replaces is reached through folders and links
//    that the caller or root made: the path is walked a folder at a time,
//    and a link is followed only when the caller or root owns it, whatever
//    fs.protected_symlinks says (FindPlace). The last name itself is never
//    a link that a write follows.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#include "platform/platform.h"

namespace Kestrow::Posix {

// An open file descriptor, closed when it goes.
class Descriptor {
public:
    Descriptor() = default;
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() { Reset(); }
    Descriptor(Descriptor&& other) noexcept : fd_(other.Release()) {}
    Descriptor& operator=(Descriptor&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }

    int Get() const { return fd_; }
    bool Valid() const { return fd_ >= 0; }
    int Release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }
    void Reset(int fd = -1) {
        if (fd_ >= 0) close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

// Whether a file or link of this owner is the calling user's or root's, and
// so no one else's doing.
bool TrustedOwner(uid_t owner);

// Whether the open file's status shows one that the layer may run, load or
// copy: a regular file that the calling user or root owns and no one else
// may write.
bool MayRunOrLoad(const struct stat& file);

// The file at path, open for reading without waiting (a FIFO in its place
// would wait for a writer) and without becoming the caller's terminal, with
// its status; a link in its place is followed only when the caller or root
// made it. -1 with errno when it cannot be opened, or with untrustedLink set
// when another user's link is in its place.
int OpenFileBehindTrustedLink(const std::string& path, struct stat& status, bool& untrustedLink);

// The same, and -1 with ERROR_ACCESS_DENIED in error when the file may not be
// run, loaded or copied (see MayRunOrLoad) or is reached through another
// user's link; with ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND when nothing
// is there.
int OpenTrustedFile(const std::string& path, struct stat& status, DWORD& error);

// Where a file of a path is: the folder that holds its last name, open
// (O_PATH), and that name.
struct Place {
    Descriptor folder;
    std::string name;
};

// Walks the path to the folder of its last name, as the kernel walks it, but
// following a link only when the caller or root owns it; a relative path
// starts at the current folder. With followLast, a link in the last name's
// place is followed too, on the same terms, so that the name found is none
// (while nothing changes it). 0, or the errno of what stopped the walk:
// EACCES for another user's link, ELOOP for too many links, ENOENT or
// ENOTDIR for a folder that is not there, EISDIR for a path that names a
// folder rather than a file in one.
int FindPlace(const std::string& path, Place& place, bool followLast = false);

// What the layer does to a file that it writes, on the same terms: the path
// is walked as FindPlace walks it, and its last name is never followed. Each
// answers as the system call does: -1 with errno on failure.
int OpenInPlace(const std::string& path, int flags, mode_t mode = 0);
int RenameInPlace(const std::string& from, const std::string& to);
int RemoveInPlace(const std::string& path);

// The Windows error of an errno from opening a file in a place found, and
// of one from finding the place (where nothing there is a missing folder).
DWORD FileErrorOf(int error);
DWORD PlaceErrorOf(int error);
// The same for an errno from opening path, which tells a missing file
// (ERROR_FILE_NOT_FOUND) from a missing folder (ERROR_PATH_NOT_FOUND).
DWORD OpenErrorOf(int error, const std::string& path);

}  // namespace Kestrow::Posix

#include "platform/posix/transfer/local_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <vector>

namespace Kestrow::Posix::Transfer {
namespace {

constexpr int kMaxLinks = 40;  // as many as the kernel follows in one path

bool Trusted(uid_t owner) { return owner == geteuid() || owner == 0; }

std::deque<std::string> Names(const std::string& path) {
    std::deque<std::string> names;
    for (std::size_t start = 0; start <= path.size();) {
        const std::size_t slash = std::min(path.find('/', start), path.size());
        if (slash > start) names.push_back(path.substr(start, slash - start));
        start = slash + 1;
    }
    return names;
}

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

// The folders walked so far, the last the one the next name is in; each
// open, so that no name that has been looked at can be swapped under the walk.
class Folders {
public:
    Folders() { Reset(); }
    ~Folders() {
        for (const int fd : open_) {
            if (fd >= 0) close(fd);
        }
    }
    Folders(const Folders&) = delete;
    Folders& operator=(const Folders&) = delete;

    bool Opened() const { return !open_.empty() && open_.back() >= 0; }
    int Current() const { return open_.back(); }
    void Enter(int fd) { open_.push_back(fd); }
    void Leave() {
        if (open_.size() == 1) return;  // the root's parent is the root
        close(open_.back());
        open_.pop_back();
    }
    void Reset() {
        while (open_.size() > 1) Leave();
        if (open_.empty()) open_.push_back(open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
    }

private:
    std::vector<int> open_;
};

}  // namespace

HRESULT OpenLocalFile(const std::string& path, int& fd) {
    fd = -1;
    if (path.empty() || path[0] != '/') return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    Folders folders;
    if (!folders.Opened()) return FromErrno(errno);
    // The path is walked a name at a time, as the kernel walks it, but no
    // link is followed without a look at its owner.
    std::deque<std::string> names = Names(path);
    int links = 0;
    while (!names.empty()) {
        const std::string name = names.front();
        names.pop_front();
        if (name == ".") continue;
        if (name == "..") {
            folders.Leave();
            continue;
        }
        const int entry = openat(folders.Current(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        struct stat status;
        if (entry < 0 || fstat(entry, &status) != 0) {
            const int error = errno;
            if (entry >= 0) close(entry);
            return FromErrno(error);
        }
        if (S_ISLNK(status.st_mode)) {
            char target[PATH_MAX];
            const ssize_t length = Trusted(status.st_uid) && ++links <= kMaxLinks
                                       ? readlinkat(entry, "", target, sizeof target)
                                       : -1;
            close(entry);
            if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
                return E_ACCESSDENIED;
            }
            const std::string text(target, static_cast<std::size_t>(length));
            if (text[0] == '/') folders.Reset();
            const std::deque<std::string> more = Names(text);
            names.insert(names.begin(), more.begin(), more.end());
            continue;
        }
        if (!names.empty()) {
            if (!S_ISDIR(status.st_mode)) {
                close(entry);
                return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
            }
            folders.Enter(entry);
            continue;
        }
        // The file itself: opened without following a link that may have
        // taken its name since, and without waiting for a FIFO's writer.
        close(entry);
        const int file = openat(folders.Current(), name.c_str(),
                                O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (file < 0) return FromErrno(errno);
        if (fstat(file, &status) != 0 || !S_ISREG(status.st_mode)) {
            close(file);
            return E_ACCESSDENIED;
        }
        fd = file;
        return S_OK;
    }
    return E_ACCESSDENIED;  // a folder
}

}  // namespace Kestrow::Posix::Transfer

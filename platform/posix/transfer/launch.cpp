// Starting the user's transfer worker from the process that resumes a job.
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/posix/system/process.h"
#include "platform/posix/transfer/worker.h"

namespace Kestrow::Posix::Transfer {
namespace {

constexpr const char* kWorkerProgram = "kestrow-transfer-worker";

bool IsFile(const std::string& path) {
    struct stat status;
    return !path.empty() && stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The folder of the file that holds this code: the shared library, or the
// program that the library is linked into (inProgram); nothing when it
// cannot be told.
std::optional<std::string> OwnFolder(bool& inProgram) {
    Dl_info info;
    link_map* map = nullptr;
    if (dladdr1(reinterpret_cast<void*>(&OwnFolder), &info, reinterpret_cast<void**>(&map),
                RTLD_DL_LINKMAP) == 0 ||
        map == nullptr) {
        return std::nullopt;
    }
    // The program's own entry has no name (dladdr gives its argv[0] instead).
    inProgram = map->l_name == nullptr || map->l_name[0] == '\0';
    char* path = realpath(inProgram ? "/proc/self/exe" : map->l_name, nullptr);
    if (path == nullptr) return std::nullopt;
    const std::string file = path;
    std::free(path);
    return file.substr(0, file.rfind('/'));
}

// Whether a worker holds the lock. One that holds it and is about to end
// looks at the jobs once more after it lets go, and goes on when it finds
// one to move; so a job queued before this look is never left behind.
bool WorkerRuns(const std::string& folder) {
    const std::string lock = folder + "/" + kWorkerLockName;
    const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool held = flock(fd, LOCK_EX | LOCK_NB) != 0;
    close(fd);  // lets go of the lock, if this took it
    return held;
}

}  // namespace

std::vector<std::string> WorkerPlaces() {
    if (const char* named = std::getenv("KESTROW_TRANSFER_WORKER"); named && *named) return {named};
    bool inProgram = false;
    const auto folder = OwnFolder(inProgram);
    if (!folder) return {};
    // Beside the library, as in the build tree, where the command-line tool
    // that holds it lies beside the worker; else where an install puts the
    // worker, relative to the installed libraries (or programs).
    const std::string installed =
        inProgram ? KESTROW_WORKER_FROM_PROGRAMS : KESTROW_WORKER_FROM_LIBRARIES;
    return {*folder + "/" + kWorkerProgram, *folder + "/" + installed + "/" + kWorkerProgram};
}

std::optional<std::string> FindWorker() {
    for (const auto& place : WorkerPlaces()) {
        if (IsFile(place)) return place;
    }
    return std::nullopt;
}

HRESULT StartWorker(const std::string& folder) {
    if (WorkerRuns(folder)) return S_OK;
    const auto program = FindWorker();
    if (!program) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // The worker detaches at once (its first process ends, the second goes
    // on in a session of its own), so the wait is short and leaves no child.
    StandardHandles none;
    none.kind = StandardHandles::Kind::kNone;
    DWORD error = ERROR_SUCCESS;
    HANDLE worker = Spawn({*program, "--serve", folder}, none, nullptr, error);
    if (worker == nullptr) return HRESULT_FROM_WIN32(error);
    WaitForSingleObject(worker, 10000);
    CloseHandle(worker);
    return S_OK;
}

}  // namespace Kestrow::Posix::Transfer

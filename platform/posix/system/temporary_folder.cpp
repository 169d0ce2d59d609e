#include "platform/posix/system/temporary_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace Kestrow::Posix {
namespace {

std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

std::string HomeFolder() {
    std::string home = Variable("HOME");
    if (home.empty()) {
        // The reentrant lookup: getpwuid's record is shared by the threads
        // that ask at once.
        std::vector<char> buffer(16384);
        passwd entry;
        passwd* user = nullptr;
        while (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &user) == ERANGE &&
               buffer.size() < (1u << 24)) {
            buffer.resize(buffer.size() * 2);
        }
        if (user != nullptr) home = user->pw_dir;
    }
    return home;
}

// Makes each missing folder of the absolute path, with mode 0700.
void MakeFolders(const std::string& path) {
    for (std::size_t slash = path.find('/', 1);; slash = path.find('/', slash + 1)) {
        mkdir(path.substr(0, slash).c_str(), 0700);
        if (slash == std::string::npos) return;
    }
}

}  // namespace

bool IsPrivateFolder(const std::string& folder) {
    struct stat status;
    return lstat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode) &&
           status.st_uid == geteuid() && (status.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

std::optional<std::string> PrivateTemporaryFolder() {
    const std::string runtime = Variable("XDG_RUNTIME_DIR");
    struct stat status;
    if (!runtime.empty() && runtime[0] == '/' && lstat(runtime.c_str(), &status) == 0 &&
        S_ISDIR(status.st_mode) && status.st_uid == geteuid() && (status.st_mode & 077) == 0) {
        const std::string folder = runtime + "/kestrow";
        mkdir(folder.c_str(), 0700);
        if (IsPrivateFolder(folder)) return folder;
    }
    std::string cache = Variable("XDG_CACHE_HOME");
    if (cache.empty() || cache[0] != '/') {
        const std::string home = HomeFolder();
        if (home.empty() || home[0] != '/') return std::nullopt;
        cache = home + "/.cache";
    }
    const std::string folder = cache + "/kestrow/temp";
    MakeFolders(folder);
    if (IsPrivateFolder(folder)) return folder;
    return std::nullopt;
}

std::optional<std::string> PrivateStateFolder() {
    std::string state = Variable("XDG_STATE_HOME");
    if (state.empty() || state[0] != '/') {
        const std::string home = HomeFolder();
        if (home.empty() || home[0] != '/') return std::nullopt;
        state = home + "/.local/state";
    }
    const std::string folder = state + "/kestrow";
    MakeFolders(folder);
    if (IsPrivateFolder(folder)) return folder;
    return std::nullopt;
}

}  // namespace Kestrow::Posix

// Modules: the host's executable, and shared libraries loaded by path.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "platform/platform.h"
#include "platform/posix/system/paths.h"
#include "platform/posix/system/trusted_paths.h"

namespace Kestrow::Win32 {
namespace {

// The path each library was loaded by: the loader knows it only by the
// descriptor it was loaded from.
class LoadedLibraryNames {
public:
    void Remember(void* module, const std::string& path) {
        std::lock_guard<std::mutex> hold(lock_);
        names_.emplace(module, path);  // the first load's name stays
    }
    std::optional<std::string> NameOf(void* module) {
        std::lock_guard<std::mutex> hold(lock_);
        const auto found = names_.find(module);
        if (found == names_.end()) return std::nullopt;
        return found->second;
    }

private:
    std::mutex lock_;
    std::map<void*, std::string> names_;
};

LoadedLibraryNames& LoadedNames() {
    static LoadedLibraryNames names;
    return names;
}

}  // namespace

DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size) {
    std::string name;
    if (module == nullptr) {
        char link[4096];
        const ssize_t length = readlink("/proc/self/exe", link, sizeof link);
        if (length <= 0) {
            SetLastError(ERROR_FILE_NOT_FOUND);
            return 0;
        }
        name.assign(link, static_cast<std::size_t>(length));
    } else {
        link_map* map = nullptr;
        if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr) {
            SetLastError(ERROR_MOD_NOT_FOUND);
            return 0;
        }
        name = LoadedNames().NameOf(module).value_or(map->l_name);
    }
    if (path == nullptr || size == 0) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    // A name that does not fit is cut and terminated, and the answer is the
    // buffer's size.
    if (name.size() >= size) {
        std::memcpy(path, name.data(), size - 1);
        path[size - 1] = '\0';
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return size;
    }
    std::memcpy(path, name.c_str(), name.size() + 1);
    SetLastError(ERROR_SUCCESS);
    return static_cast<DWORD>(name.size());
}

HMODULE LoadLibraryA(LPCSTR windowsPath) {
    const auto path = Posix::PosixPath(windowsPath);
    if (!path) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    // Loading runs the library's code with the caller's rights, so only a
    // library that the caller or root alone may write is loaded, and it is
    // loaded from the very file that was checked, whatever happens to its
    // name meanwhile. A second load of the same library (the loader knows it
    // by its file) only counts another reference.
    struct stat status;
    DWORD error = ERROR_SUCCESS;
    const Posix::Descriptor library(Posix::OpenTrustedFile(*path, status, error));
    if (!library.Valid()) {
        SetLastError(error == ERROR_ACCESS_DENIED ? ERROR_ACCESS_DENIED : ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    const std::string opened = "/proc/self/fd/" + std::to_string(library.Get());
    void* module = dlopen(opened.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    LoadedNames().Remember(module, *path);
    return module;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    void* address = module && name ? dlsym(module, name) : nullptr;
    if (address == nullptr) SetLastError(ERROR_PROC_NOT_FOUND);
    return reinterpret_cast<FARPROC>(address);
}

}  // namespace Kestrow::Win32

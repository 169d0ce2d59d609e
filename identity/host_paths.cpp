#include "identity/host_paths.h"

#include <cstdio>
#include <cstring>

#include "platform/platform.h"

namespace Kestrow {
namespace {

template <std::size_t Size>
bool Print(char (&path)[Size], const char* format, const HostFolder& folder) {
    const int length = std::snprintf(path, Size, format, folder.drive, folder.directory);
    return length > 0 && static_cast<std::size_t>(length) < Size;
}

}  // namespace

bool SplitHostPath(const char* modulePath, HostFolder& folder) {
    // The folder is whole when drive and directory together are the path up
    // to its last separator (the C runtime cuts a directory that is too long).
    const char* lastSeparator = nullptr;
    for (const char* p = modulePath; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') lastSeparator = p;
    }
    const bool hasDrive = modulePath[0] != '\0' && modulePath[1] == ':';
    const std::size_t folderLength = lastSeparator
                                         ? static_cast<std::size_t>(lastSeparator - modulePath + 1)
                                         : (hasDrive ? 2 : 0);
    _splitpath(modulePath, folder.drive, folder.directory, nullptr, nullptr);
    return std::strlen(folder.drive) + std::strlen(folder.directory) == folderLength;
}

bool HostExecutableFolder(HostFolder& folder) {
    char modulePath[261] = {};
    const DWORD length = GetModuleFileNameA(nullptr, modulePath, sizeof modulePath);
    if (length == 0 || length >= sizeof modulePath) return false;  // cut: not the whole path
    return SplitHostPath(modulePath, folder);
}

bool ExpandedPath(const char* text, char (&path)[260]) {
    const DWORD length = ExpandEnvironmentStringsA(text, path, sizeof path);
    return length > 0 && length <= sizeof path;
}

bool SystemInformationToolPath(const HostFolder& folder, char (&path)[260]) {
    return Print(path, "%s%s\\ORSKSi.exe", folder);
}

bool VendorLibraryPath(const HostFolder& folder, char (&path)[260]) {
    return Print(path, "%s\\%s\\orsknt.dll", folder);
}

}  // namespace Kestrow

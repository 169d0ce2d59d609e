#include "platform/posix/paths.h"

#include <cctype>
#include <cstdlib>

namespace Kestrow::Posix {

std::optional<std::string> PosixPath(const char* windowsPath) {
    if (windowsPath == nullptr) return std::nullopt;
    std::string path = windowsPath;
    if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
        const std::string variable = std::string("KESTROW_DRIVE_") + letter;
        const char* folder = std::getenv(variable.c_str());
        if (folder == nullptr && letter == 'C') folder = "/";
        if (folder == nullptr) return std::nullopt;
        // A drive-relative path (C:name) is taken from the drive's root.
        std::string rest = path.substr(2);
        if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) rest.insert(0, "/");
        path = folder + rest;
    }
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    return path;
}

}  // namespace Kestrow::Posix

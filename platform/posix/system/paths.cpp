#include "platform/posix/system/paths.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <vector>

#include "platform/posix/text/text.h"

namespace Kestrow::Posix {
namespace {

// Whether something is at the path, a dangling link included; status gets
// what stat says of it (st_mode 0 when it names no file).
bool Exists(const std::string& path, struct stat& status) {
    if (stat(path.c_str(), &status) == 0) return true;
    status.st_mode = 0;
    struct stat link;
    return lstat(path.c_str(), &link) == 0;
}

bool Exists(const std::string& path) {
    struct stat status;
    return Exists(path, status);
}

// The name in the folder that equals name without regard to the case of
// ASCII letters (the first in byte order, should several), or nothing.
std::optional<std::string> NameIgnoringCase(const std::string& folder, const std::string& name) {
    DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
    if (directory == nullptr) return std::nullopt;
    std::optional<std::string> found;
    while (const dirent* entry = readdir(directory)) {
        if (strcasecmp(entry->d_name, name.c_str()) == 0 && (!found || *found > entry->d_name)) {
            found = entry->d_name;
        }
    }
    closedir(directory);
    return found;
}

// The path itself when it exists; else each name, from the first that does
// not exist as spelt, matched without regard to case in its folder, as
// Windows' file systems (and Wine) match names. The names that match nothing
// are kept as given, so that a file can be made under them.
std::string MatchCase(const std::string& path, struct stat& status) {
    status.st_mode = 0;
    if (path.empty() || Exists(path, status)) return path;
    std::string matched = path[0] == '/' ? "/" : "";
    std::size_t start = matched.size();
    bool matching = true;
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find('/', start), path.size());
        std::string name = path.substr(start, end - start);
        if (matching && !name.empty() && name != "." && name != ".." && !Exists(matched + name)) {
            if (const auto found = NameIgnoringCase(matched, name)) {
                name = *found;
            } else {
                matching = false;
            }
        }
        matched += name;
        if (end < path.size()) matched += '/';
        start = end + 1;
    }
    Exists(matched, status);
    return matched;
}

}  // namespace

std::optional<std::string> NarrowPath(std::basic_string_view<char16_t> name) {
    if (const auto narrow = ExactAnsiText(name)) return narrow;
    return ExactUtf8Text(name);
}

std::optional<std::string> PosixPath(const char* windowsPath, struct stat* status) {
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
        // The drive's folder and the rest meet at one separator: C: of "/"
        // makes C:\usr\bin "/usr/bin", not "//usr/bin".
        std::string drive = folder;
        while (!drive.empty() && drive.back() == '/') drive.pop_back();
        path = drive + rest;
    }
    for (char& c : path) {
        if (c == '\\') c = '/';
    }
    struct stat found;
    return MatchCase(path, status != nullptr ? *status : found);
}

}  // namespace Kestrow::Posix

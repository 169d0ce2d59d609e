// Environment variables, with Windows' case-insensitive names and the values
// that Windows always defines.
#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/posix/system/temporary_folder.h"

extern char** environ;

namespace Kestrow::Win32 {

namespace {

std::optional<std::string> Lookup(std::string_view name) {
    if (name.empty()) return std::nullopt;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        const char* equals = std::strchr(*entry, '=');
        if (equals == nullptr || static_cast<std::size_t>(equals - *entry) != name.size()) continue;
        if (strncasecmp(*entry, name.data(), name.size()) == 0) return std::string(equals + 1);
    }
    if (strncasecmp(name.data(), "SystemDrive", name.size()) == 0 && name.size() == 11) return "C:";
    if ((name.size() == 4 && strncasecmp(name.data(), "TEMP", 4) == 0) ||
        (name.size() == 3 && strncasecmp(name.data(), "TMP", 3) == 0)) {
        return Posix::PrivateTemporaryFolder();
    }
    return std::nullopt;
}

}  // namespace

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size) {
    const auto value = name ? Lookup(name) : std::nullopt;
    if (!value) {
        SetLastError(ERROR_ENVVAR_NOT_FOUND);
        return 0;
    }
    // Too small a buffer is left alone; the answer is the size it needs. As
    // on Windows, an answer leaves the last error as it was, even the answer 0
    // of an empty value.
    if (value->size() >= size || buffer == nullptr) return static_cast<DWORD>(value->size() + 1);
    std::memcpy(buffer, value->c_str(), value->size() + 1);
    return static_cast<DWORD>(value->size());
}

DWORD ExpandEnvironmentStringsA(LPCSTR text, LPSTR buffer, DWORD size) {
    // %name% becomes the variable's value; an unknown name, and a % without a
    // partner, stay as they are, and the scan goes on after them.
    std::string expanded;
    const std::string_view source = text ? text : "";
    std::size_t position = 0;
    while (position < source.size()) {
        const std::size_t open = source.find('%', position);
        const std::size_t close =
            open == std::string_view::npos ? std::string_view::npos : source.find('%', open + 1);
        if (close == std::string_view::npos) {
            expanded.append(source.substr(position));
            break;
        }
        expanded.append(source.substr(position, open - position));
        const std::string_view name = source.substr(open + 1, close - open - 1);
        if (const auto value = Lookup(name)) {
            expanded.append(*value);
        } else {
            expanded.append(source.substr(open, close - open + 1));
        }
        position = close + 1;
    }

    // What does not fit is cut, but the buffer always ends in a NUL.
    if (buffer != nullptr && size > 0) {
        const std::size_t copied = std::min<std::size_t>(expanded.size(), size - 1);
        std::memcpy(buffer, expanded.data(), copied);
        buffer[copied] = '\0';
    }
    return static_cast<DWORD>(expanded.size() + 1);
}

}  // namespace Kestrow::Win32

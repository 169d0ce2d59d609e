// Pieces of Windows' C runtime and shell helpers that glibc lacks. Narrow text
// is handled byte by byte: none of the code pages here has lead bytes.
#include <algorithm>
#include <cstring>

#include "platform/platform.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Win32 {

namespace {

// Copies length bytes and a NUL into a buffer of capacity bytes, cut to fit.
void CopyPart(char* target, std::size_t capacity, const char* from, std::size_t length) {
    if (target == nullptr) return;
    length = std::min(length, capacity - 1);
    std::memcpy(target, from, length);
    target[length] = '\0';
}

}  // namespace

void _splitpath(const char* path, char* drive, char* directory, char* name, char* extension) {
    if (path == nullptr) path = "";
    const char* rest = path;
    if (path[0] != '\0' && path[1] == ':') rest = path + 2;
    CopyPart(drive, _MAX_DRIVE, path, static_cast<std::size_t>(rest - path));

    const char* lastSeparator = nullptr;
    const char* lastDot = nullptr;
    for (const char* p = rest; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/') lastSeparator = p;
        if (*p == '.') lastDot = p;
    }
    const char* base = lastSeparator ? lastSeparator + 1 : rest;
    if (lastDot != nullptr && lastDot < base) lastDot = nullptr;
    const char* end = rest + std::strlen(rest);
    CopyPart(directory, _MAX_DIR, rest, static_cast<std::size_t>(base - rest));
    CopyPart(name, _MAX_FNAME, base, static_cast<std::size_t>((lastDot ? lastDot : end) - base));
    CopyPart(extension, _MAX_EXT, lastDot ? lastDot : end,
             static_cast<std::size_t>(lastDot ? end - lastDot : 0));
}

unsigned char* _mbsnbcpy(unsigned char* target, const unsigned char* source, std::size_t count) {
    // At most count bytes; a shorter source is padded with NULs to count.
    std::size_t i = 0;
    for (; i < count && source[i] != '\0'; ++i) target[i] = source[i];
    for (; i < count; ++i) target[i] = '\0';
    return target;
}

int _wcsicmp(const WCHAR* a, const WCHAR* b) {
    // The C locale folds only the ASCII letters.
    const auto fold = [](WCHAR c) -> int { return c >= u'A' && c <= u'Z' ? c + (u'a' - u'A') : c; };
    for (;; ++a, ++b) {
        const int difference = fold(*a) - fold(*b);
        if (difference != 0 || *a == 0) return difference;
    }
}

LPSTR StrRChrA(LPCSTR text, LPCSTR end, WORD character) {
    // The range reaches up to and including end, and never past the NUL.
    if (text == nullptr) return nullptr;
    const char* found = nullptr;
    for (const char* p = text; *p != '\0' && (end == nullptr || p <= end); ++p) {
        if (static_cast<unsigned char>(*p) == character) found = p;
    }
    return const_cast<LPSTR>(found);
}

BOOL StrTrimA(LPSTR text, LPCSTR trimCharacters) {
    if (text == nullptr || trimCharacters == nullptr) return FALSE;
    const std::size_t length = std::strlen(text);
    const std::size_t first = std::strspn(text, trimCharacters);
    std::size_t last = length;
    while (last > first && std::strchr(trimCharacters, text[last - 1]) != nullptr) --last;
    if (first == 0 && last == length) return FALSE;
    std::memmove(text, text + first, last - first);
    text[last - first] = '\0';
    return TRUE;
}

int lstrlenW(LPCWSTR text) {
    return text != nullptr ? static_cast<int>(Posix::Utf16Length(text)) : 0;
}

}  // namespace Kestrow::Win32

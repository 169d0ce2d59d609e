// What the fuzz targets share: a folder of their own for the files they
// write, and a check that stops the run at a finding.
#pragma once

#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace Kestrow::Fuzzing {

// The target's folder: KESTROW_FUZZ_FOLDER, or fuzz-work in the current one.
inline const std::string& Folder() {
    static const std::string folder = [] {
        const char* chosen = std::getenv("KESTROW_FUZZ_FOLDER");
        std::string path = chosen != nullptr && *chosen != '\0' ? chosen : "fuzz-work";
        mkdir(path.c_str(), 0700);
        return path;
    }();
    return folder;
}

// Points the temporary folder and drive C: at the target's folder, where no
// tool is: the identity sources then read the output files put there. The
// layer's private temporary folder is in that folder's cache.
inline void UseFolderForTools() {
    setenv("TEMP", Folder().c_str(), 1);
    setenv("TMP", Folder().c_str(), 1);
    setenv("KESTROW_DRIVE_C", Folder().c_str(), 1);
    setenv("XDG_CACHE_HOME", Folder().c_str(), 1);
    unsetenv("XDG_RUNTIME_DIR");
}

inline void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// UTF-16 text of at most most units from the data, two bytes a unit (low
// byte first): any units, lone surrogates and NULs among them.
inline std::u16string ConsumeUtf16(FuzzedDataProvider& data, std::size_t most) {
    const std::string bytes = data.ConsumeRandomLengthString(2 * most);
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        units += static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) |
                                       static_cast<unsigned char>(bytes[i + 1]) << 8);
    }
    return units;
}

// UTF-8 of UTF-16 text; nothing for a lone surrogate, which has none.
inline std::optional<std::string> Utf8(const std::u16string& text) {
    std::string utf8;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t code = text[i];
        if (code >= 0xD800 && code < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            code = 0x10000 + ((code - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (code >= 0xD800 && code < 0xE000) {
            return std::nullopt;
        }
        if (code < 0x80) {
            utf8 += static_cast<char>(code);
        } else if (code < 0x800) {
            utf8 += static_cast<char>(0xC0 | code >> 6);
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            utf8 += static_cast<char>(0xE0 | code >> 12);
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | code >> 18);
            utf8 += static_cast<char>(0x80 | (code >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return utf8;
}

// A finding: says what went wrong and ends the run, so that the fuzzer keeps
// the input.
#define KESTROW_FUZZ_CHECK(condition)                                                          \
    do {                                                                                       \
        if (!(condition)) {                                                                    \
            std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
            std::abort();                                                                      \
        }                                                                                      \
    } while (false)

}  // namespace Kestrow::Fuzzing

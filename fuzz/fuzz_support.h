// What the fuzz targets share: a folder of their own for the files they
// write, and a check that stops the run at a finding.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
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

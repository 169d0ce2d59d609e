// Where a test keeps its files and finds its settings, as the test runner
// names them, and the environment that a test gives the programs it starts.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <list>
#include <sstream>
#include <stdexcept>
#include <string>

#include "platform/platform.h"

namespace Kestrow::Testing {

namespace fs = std::filesystem;

// Sets an environment variable for this process and the children it starts;
// an empty value removes the variable. (Windows' C runtime removes a variable
// set to nothing; the GNU C library sets it empty, and removes one named
// without a value.)
inline void SetVariable(const std::string& name, const std::string& value) {
    static std::list<std::string> settings;  // putenv keeps the text itself
    settings.push_back(name + "=" + value);
    putenv(settings.back().data());
    if (value.empty() && std::getenv(name.c_str()) != nullptr) {
        settings.push_back(name);
        putenv(settings.back().data());
    }
}

inline std::string Variable(const char* name) {
    char value[1024] = {};
    GetEnvironmentVariableA(name, value, sizeof value);
    return value;
}

// A folder that the test runner names in the variable; without it the tests
// would write into the current folder or the user's own.
inline fs::path RunnerFolder(const char* variable) {
    const std::string folder = Variable(variable);
    if (folder.empty())
        throw std::runtime_error(std::string(variable) + " is not set: run the suite with ctest");
    return fs::path(folder);
}

// This suite's own folder for the files it makes.
inline fs::path TestFolder() { return RunnerFolder("KESTROW_TEST_FOLDER"); }

inline void Remove(const fs::path& path) {
    std::error_code ignored;
    fs::remove_all(path, ignored);
}

inline void WriteText(const fs::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

inline std::string ReadText(const fs::path& path) {
    std::ostringstream text;
    text << std::ifstream(path, std::ios::binary).rdbuf();
    return text.str();
}

// Starts the command line as a program of its own, given none of this
// process's handles: its process handle, or null (with the last error).
inline HANDLE StartProgram(std::string commandLine) {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// What the code writes to standard output while it runs, caught in a file of
// this test's folder and read back as text (so that line breaks read alike on
// every platform).
template <typename Code>
std::string StandardOutputOf(Code code) {
    const fs::path file = TestFolder() / "standard-output.txt";
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    std::FILE* capture = std::fopen(file.string().c_str(), "w");
    if (saved < 0 || capture == nullptr)
        throw std::runtime_error("standard output cannot be caught in " + file.string());
    dup2(fileno(capture), fileno(stdout));
    std::fclose(capture);
    code();
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    std::ostringstream text;
    text << std::ifstream(file).rdbuf();
    return text.str();
}

}  // namespace Kestrow::Testing

// What the POSIX layer adds to child processes, and what a child must get:
// no child is ever left a zombie, scripts run as programs do, and a child
// gets the handles, folder, environment and signal mask it is given.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/platform.h"
#include "tests/scratch.h"

namespace Kestrow {
namespace {

// Whether an ended child of this process waits to be reaped, looked at for up
// to two seconds without reaping it.
bool ZombieRemains() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        siginfo_t info;
        std::memset(&info, 0, sizeof info);
        if (waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) != 0) return false;  // none left
        if (std::chrono::steady_clock::now() > deadline) return info.si_pid != 0;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Starts the program with its standard input and output the given handles,
// in the given folder (null: ours); the process handle, or null.
HANDLE Start(std::string commandLine, HANDLE input = nullptr, HANDLE output = nullptr,
             const char* folder = nullptr) {
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder,
                        &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

const std::string kChildTool = std::string("\"") + KESTROW_CHILD_TOOL + "\"";

TEST(ChildProcessOnPosix, NoChildIsLeftAZombie) {
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"waited for, then closed",
         [] {
             HANDLE child = Start(kChildTool + " exit 3");
             ASSERT_NE(child, nullptr);
             EXPECT_EQ(WaitForSingleObject(child, INFINITE), WAIT_OBJECT_0);
             EXPECT_TRUE(CloseHandle(child));
         }},
        {"closed while it still runs",
         [] {
             HANDLE read = nullptr, write = nullptr;
             SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
             ASSERT_TRUE(CreatePipe(&read, &write, &inheritable, 0));
             HANDLE child = Start(kChildTool + " wait-input", read);
             CloseHandle(read);
             ASSERT_NE(child, nullptr);
             EXPECT_EQ(WaitForSingleObject(child, 0), WAIT_TIMEOUT);
             EXPECT_TRUE(CloseHandle(child));
             CloseHandle(write);  // now it ends
         }},
        // The program is found but cannot be run: the call fails after the
        // fork, whose child ends at once.
        {"a file that is no program",
         [] {
             const auto file = Testing::TestFolder() / "not-a-program";
             Testing::WriteText(file, "neither a script nor a program\n");
             std::filesystem::permissions(file, std::filesystem::perms::owner_all);
             EXPECT_EQ(Start(file.string()), nullptr);
             EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BAD_EXE_FORMAT));
         }},
    };
    for (const auto& [name, run] : cases) {
        run();
        EXPECT_FALSE(ZombieRemains()) << name;
    }
}

// The descriptors that this process has open.
std::size_t OpenDescriptors() {
    const std::filesystem::directory_iterator entries("/proc/self/fd");
    return static_cast<std::size_t>(std::distance(entries, {}));
}

// What is found in a program's place and refused costs the host no
// descriptor, however it is refused.
TEST(ChildProcessOnPosix, WhatIsRefusedAsAProgramLeavesNoDescriptorOpen) {
    const auto folder = Testing::TestFolder() / "refused";
    Testing::Remove(folder);
    std::filesystem::create_directories(folder / "a-folder");
    Testing::WriteText(folder / "not-executable", "#!/bin/sh\n");
    chmod((folder / "not-executable").c_str(), 0644);
    Testing::WriteText(folder / "writable-by-all", "#!/bin/sh\n");
    chmod((folder / "writable-by-all").c_str(), 0777);
    for (const char* name : {"a-folder", "not-executable", "writable-by-all"}) {
        const std::size_t before = OpenDescriptors();
        EXPECT_EQ(Start((folder / name).string()), nullptr) << name;
        EXPECT_EQ(OpenDescriptors(), before) << name;
    }
}

// A bare name runs the first program of that name in PATH that may run: a
// folder or a file that is not executable, met before it, is passed over.
TEST(ChildProcessOnPosix, ABareNameRunsTheFirstProgramInThePathThatMayRun) {
    const auto folder = Testing::TestFolder() / "search";
    Testing::Remove(folder);
    std::filesystem::create_directories(folder / "first" / "tool");
    std::filesystem::create_directories(folder / "second");
    Testing::WriteText(folder / "second" / "tool", "#!/bin/sh\n");
    chmod((folder / "second" / "tool").c_str(), 0644);
    std::filesystem::create_directories(folder / "third");
    std::filesystem::copy_file(KESTROW_CHILD_TOOL, folder / "third" / "tool");
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string search = (folder / "first").string() + ":" + (folder / "second").string() +
                               ":" + (folder / "third").string();
    setenv("PATH", search.c_str(), 1);
    HANDLE child = Start("tool exit 0");
    setenv("PATH", path.c_str(), 1);
    ASSERT_NE(child, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(child));
}

// A terminal found in a program's place does not become the controlling
// terminal of a host that has none (a service's, say), whose signals and
// hangup it would then get.
TEST(ChildProcessOnPosix, ATerminalInAProgramsPlaceDoesNotBecomeTheHostsOwn) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        alarm(20);
        const int terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (setsid() < 0 || terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0) {
            _exit(2);
        }
        if (Start(ptsname(terminal)) != nullptr) _exit(3);
        _exit(open("/dev/tty", O_RDWR | O_NOCTTY) < 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << status;
    if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "this machine gives no terminal to try";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the terminal became the host's; 3: it ran";
}

// A script of the user's runs as a program does: its interpreter reads the
// very file that was checked.
TEST(ChildProcessOnPosix, AScriptOfTheUsersRuns) {
    const auto script = Testing::TestFolder() / "script.sh";
    const auto mark = Testing::TestFolder() / "script-ran";
    Testing::Remove(mark);
    Testing::WriteText(script, "#!/bin/sh\necho \"$1\" > \"$2\"\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    HANDLE child = Start("\"" + script.string() + "\" ran \"" + mark.string() + "\"");
    ASSERT_NE(child, nullptr) << GetLastError();
    ASSERT_EQ(WaitForSingleObject(child, 30000), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(child));
    EXPECT_EQ(Testing::ReadText(mark), "ran\n");
}

// What the program, started in the given folder, writes to its standard
// output, through a file.
std::string OutputOf(const std::string& commandLine, const char* folder = nullptr) {
    const auto output = Testing::TestFolder() / "child-output";
    HANDLE file = CreateFileA(output.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "(no output file)";
    HANDLE child = Start(commandLine, nullptr, file, folder);
    CloseHandle(file);
    if (child == nullptr) return "(not started)";
    const bool ended = WaitForSingleObject(child, 30000) == WAIT_OBJECT_0;
    CloseHandle(child);
    return ended ? Testing::ReadText(output) : "(still running)";
}

TEST(ChildProcessOnPosix, RunsInTheFolderGiven) {
    const auto folder = Testing::TestFolder() / "child-folder";
    std::filesystem::create_directories(folder);
    EXPECT_EQ(OutputOf("/bin/pwd", folder.c_str()), folder.string() + "\n");
}

// A host that has closed its own standard handles gets their descriptors for
// the files it opens; a child still gets each handle as it was given.
TEST(ChildProcessOnPosix, GetsAHandleThatHasTheNumberOfAnotherStandardHandle) {
    const int input = dup(STDIN_FILENO);
    ASSERT_GE(input, 0);
    close(STDIN_FILENO);
    // The output file takes descriptor 0, which the child's input is put on first.
    const std::string output = OutputOf("/bin/echo hello");
    dup2(input, STDIN_FILENO);
    close(input);
    EXPECT_EQ(output, "hello\n");
}

// A child gets our environment, and TMP beside TEMP where it is not set, so
// that it finds the temporary folder where the library does.
TEST(ChildProcessOnPosix, GetsOurEnvironmentAndTheTemporaryFolder) {
    const auto saved = [](const char* name) {
        const char* value = std::getenv(name);
        return value ? std::optional<std::string>(value) : std::nullopt;
    };
    const auto restore = [](const char* name, const std::optional<std::string>& value) {
        value ? setenv(name, value->c_str(), 1) : unsetenv(name);
    };
    const auto temp = saved("TEMP"), tmp = saved("TMP");
    const std::string folder = (Testing::TestFolder() / "child-temp").string();
    setenv("KESTROW_CHILD_MARK", "marked", 1);
    setenv("TEMP", folder.c_str(), 1);
    unsetenv("TMP");
    const std::string environment = "\n" + OutputOf("/usr/bin/env");
    unsetenv("KESTROW_CHILD_MARK");
    restore("TEMP", temp);
    restore("TMP", tmp);
    for (const std::string& line :
         {std::string("KESTROW_CHILD_MARK=marked"), "TEMP=" + folder, "TMP=" + folder}) {
        EXPECT_NE(environment.find("\n" + line + "\n"), std::string::npos) << line << environment;
    }
}

// Signals are blocked while a child starts, and its program must still start
// with the caller's mask; what the caller ignores stays ignored, as an exec
// keeps it.
TEST(ChildProcessOnPosix, StartsWithTheCallersSignalMaskAndIgnoredSignals) {
    sigset_t blocked, callers;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &blocked, &callers), 0);
    struct sigaction ignored, hangUp;
    std::memset(&ignored, 0, sizeof ignored);
    ignored.sa_handler = SIG_IGN;
    sigaction(SIGHUP, &ignored, &hangUp);

    const std::string text = OutputOf("/bin/cat /proc/self/status");
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    sigaction(SIGHUP, &hangUp, nullptr);

    // The masks as /proc shows them: hexadecimal, bit n-1 for signal n.
    const auto mask = [&](const char* name) {
        const std::size_t at = text.find(std::string("\n") + name + ":\t");
        return at == std::string::npos
                   ? ~0ull
                   : std::stoull(text.substr(at + std::strlen(name) + 3), nullptr, 16);
    };
    const auto bit = [](int signal) { return 1ull << (signal - 1); };
    EXPECT_EQ(mask("SigBlk"), bit(SIGUSR2)) << text;
    EXPECT_NE(mask("SigIgn") & bit(SIGHUP), 0u) << text;
}

// Once the process has a second thread, the calls on one handle take turns:
// two threads that write through one file handle leave every write whole.
TEST(HandlesOnPosix, TwoThreadsWritingThroughOneHandleKeepEveryWriteWhole) {
    const std::string path = (Testing::TestFolder() / "two-writers.txt").string();
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    constexpr int kWrites = 20000;
    const auto writer = [file](char letter) {
        char line[10];
        std::memset(line, letter, sizeof line - 1);
        line[sizeof line - 1] = '\n';
        for (int i = 0; i < kWrites; ++i) {
            DWORD written = 0;
            EXPECT_TRUE(WriteFile(file, line, sizeof line, &written, nullptr));
        }
    };
    std::thread first(writer, 'A');
    std::thread second(writer, 'B');
    first.join();
    second.join();
    ASSERT_TRUE(CloseHandle(file));

    std::ifstream written(path, std::ios::binary);
    int as = 0, bs = 0;
    for (std::string line; std::getline(written, line);) {
        if (line == "AAAAAAAAA") {
            ++as;
        } else if (line == "BBBBBBBBB") {
            ++bs;
        } else {
            ADD_FAILURE() << "a write that is not whole: " << line;
            break;
        }
    }
    EXPECT_EQ(as, kWrites);
    EXPECT_EQ(bs, kWrites);
}

}  // namespace
}  // namespace Kestrow

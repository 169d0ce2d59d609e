// Handles, pipes and child processes, as the identity sources rely on them:
// run on both platforms, against the child_tool helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/threads.h"

namespace Kestrow {
namespace {

const std::string kChildTool = KESTROW_CHILD_TOOL;

struct Pipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    Pipe() {
        SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        EXPECT_TRUE(CreatePipe(&read, &write, &security, 0));
    }
    ~Pipe() {
        if (read) CloseHandle(read);
        if (write) CloseHandle(write);
    }
    void CloseWriteEnd() {
        CloseHandle(write);
        write = nullptr;
    }
};

// Starts child_tool with the arguments, its standard input the given handle
// and its standard output and error the pipe's write end; the process
// handle, or null.
HANDLE StartChild(const std::string& arguments, Pipe& pipe, HANDLE input = nullptr) {
    std::string commandLine = "\"" + kChildTool + "\" " + arguments;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = startup.hStdError = pipe.write;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
        return nullptr;
    }
    CloseHandle(process.hThread);
    return process.hProcess;
}

// Reads the pipe until every write end is closed.
std::string Drain(Pipe& pipe) {
    std::string output;
    char buffer[100];
    DWORD got = 0;
    while (ReadFile(pipe.read, buffer, sizeof buffer, &got, nullptr)) output.append(buffer, got);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    return output;
}

std::string WithoutCarriageReturns(std::string text) {
    text.erase(std::remove(text.begin(), text.end(), '\r'), text.end());
    return text;
}

// A handle used a moment ago names nothing once it is closed, whichever
// thread closes it, while the handles left open go on working. (Each check
// comes before any new handle is made, since Windows may give a closed
// handle's number to the next one.)
TEST(Handles, AClosedHandleFailsItsNextUseAndTheOthersStayGood) {
    Pipe closedHere, closedElsewhere, kept;
    char byte = 'x';
    DWORD count = 0;
    for (Pipe* pipe : {&closedHere, &closedElsewhere, &kept}) {
        ASSERT_TRUE(WriteFile(pipe->write, &byte, 1, &count, nullptr));
        ASSERT_TRUE(ReadFile(pipe->read, &byte, 1, &count, nullptr));
    }
    const auto failsAsClosed = [&](bool succeeded) {
        EXPECT_FALSE(succeeded);
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
        EXPECT_EQ(count, 0u);
        count = 7;
    };

    ASSERT_TRUE(CloseHandle(closedHere.write));
    count = 7;
    failsAsClosed(WriteFile(closedHere.write, &byte, 1, &count, nullptr));
    closedHere.write = nullptr;

    Testing::RunOnNewThread([&] { EXPECT_TRUE(CloseHandle(closedElsewhere.read)); });
    failsAsClosed(ReadFile(closedElsewhere.read, &byte, 1, &count, nullptr));
    failsAsClosed(WriteFile(closedElsewhere.read, &byte, 1, &count, nullptr));
    closedElsewhere.read = nullptr;

    byte = 'y';
    ASSERT_TRUE(WriteFile(kept.write, &byte, 1, &count, nullptr));
    byte = 0;
    ASSERT_TRUE(ReadFile(kept.read, &byte, 1, &count, nullptr));
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(byte, 'y');
}

// A write to a pipe that no one can read any more fails, and the process
// goes on.
TEST(Handles, AWriteToAPipeWithoutAReaderFails) {
    Pipe pipe;
    ASSERT_TRUE(CloseHandle(pipe.read));
    pipe.read = nullptr;
    DWORD count = 7;
    EXPECT_FALSE(WriteFile(pipe.write, "x", 1, &count, nullptr));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_DATA));
    EXPECT_EQ(count, 0u);
}

// A writer that writes and goes while the pipe is looked at: the bytes it
// wrote are there to be read, and the pipe is broken only once they are read.
// (The window between the two is narrow: the test gives it many tries.)
TEST(Handles, ThePipeOfAWriterThatHasGoneIsBrokenOnlyOnceItsBytesAreRead) {
    for (int attempt = 0; attempt < 2000; ++attempt) {
        Pipe pipe;
        Testing::BackgroundThread writer([&] {
            DWORD written = 0;
            WriteFile(pipe.write, "x", 1, &written, nullptr);
            CloseHandle(pipe.write);
        });
        DWORD available = 0;
        bool broken = false;
        while (available == 0 && !broken) {
            broken = !PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr);
        }
        writer.Join();
        pipe.write = nullptr;
        ASSERT_FALSE(broken) << "attempt " << attempt << ": broken with a byte unread";
        char byte = 0;
        DWORD got = 0;
        ASSERT_TRUE(ReadFile(pipe.read, &byte, 1, &got, nullptr));
        ASSERT_EQ(got, 1u);
        EXPECT_FALSE(PeekNamedPipe(pipe.read, nullptr, 0, nullptr, &available, nullptr));
        EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_BROKEN_PIPE));
    }
}

std::string Contents(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

HANDLE OpenFile(const std::string& path, DWORD access, DWORD disposition) {
    return CreateFileA(path.c_str(), access, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL,
                       nullptr);
}

// A file's small writes reach it in the order of the calls: before a large
// write, before a read of the same handle, which goes on after them, and
// when the handle is closed.
TEST(Handles, AFilesSmallWritesKeepTheirOrderWithItsOtherCalls) {
    const std::string path = std::string(KESTROW_TEST_FOLDER) + "/writes-in-order";
    const std::string large(70 * 1024, 'L');
    DWORD count = 0;
    HANDLE file = OpenFile(path, GENERIC_WRITE, CREATE_ALWAYS);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "ab", 2, &count, nullptr));
    EXPECT_TRUE(WriteFile(file, large.data(), static_cast<DWORD>(large.size()), &count, nullptr));
    EXPECT_EQ(count, large.size());
    EXPECT_TRUE(WriteFile(file, "z", 1, &count, nullptr));
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(Contents(path), "ab" + large + "z");

    file = OpenFile(path, GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_TRUE(WriteFile(file, "XY", 2, &count, nullptr));
    char read[3] = {};
    EXPECT_TRUE(ReadFile(file, read, sizeof read, &count, nullptr));
    EXPECT_EQ(std::string(read, count), "LLL");
    ASSERT_TRUE(CloseHandle(file));
    EXPECT_EQ(Contents(path).substr(0, 6), "XYLLLL");
}

// More files than a thread keeps among its recent handles, written by
// turns, so that some share a place there: each gets its own bytes.
TEST(Handles, FilesWrittenByTurnsEachGetTheirOwnBytes) {
    constexpr int kFiles = 12;
    const auto pathOf = [](int i) {
        return std::string(KESTROW_TEST_FOLDER) + "/by-turns-" + std::to_string(i);
    };
    std::vector<HANDLE> files;
    for (int i = 0; i < kFiles; ++i) {
        files.push_back(OpenFile(pathOf(i), GENERIC_WRITE, CREATE_ALWAYS));
        ASSERT_NE(files.back(), INVALID_HANDLE_VALUE);
    }
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < kFiles; ++i) {
            const char letter = static_cast<char>('a' + i);
            DWORD count = 0;
            EXPECT_TRUE(WriteFile(files[i], &letter, 1, &count, nullptr));
        }
    }
    for (int i = 0; i < kFiles; ++i) {
        ASSERT_TRUE(CloseHandle(files[i]));
        EXPECT_EQ(Contents(pathOf(i)), std::string(3, static_cast<char>('a' + i))) << i;
    }
}

// Each way of opening a file makes it, keeps it, empties it or fails, as the
// file is there or not; a caller that made or opened it "always" is told
// whether it was there.
TEST(Handles, EachDispositionMakesKeepsOrEmptiesTheFileAsItIsThereOrNot) {
    const std::string path = std::string(KESTROW_TEST_FOLDER) + "/disposition";
    constexpr DWORD kUnset = 0xFEEDu;  // what a call that says nothing leaves
    struct Case {
        DWORD disposition;
        bool there;
        bool opens;
        DWORD error;           // kUnset: not looked at
        const char* contents;  // after the call; null: no file
    };
    const Case cases[] = {
        {CREATE_NEW, false, true, kUnset, ""},
        {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
        {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
        {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {OPEN_EXISTING, true, true, kUnset, "old"},
        {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
        {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
        {TRUNCATE_EXISTING, true, true, kUnset, ""},
    };
    for (const Case& c : cases) {
        const std::string name =
            std::to_string(c.disposition) + (c.there ? " on a file" : " where there is none");
        std::remove(path.c_str());
        if (c.there) std::ofstream(path, std::ios::binary) << "old";
        SetLastError(kUnset);
        HANDLE file = OpenFile(path, GENERIC_READ | GENERIC_WRITE, c.disposition);
        const DWORD error = GetLastError();
        EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens) << name;
        if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        if (c.error != kUnset) {
            EXPECT_EQ(error, c.error) << name;
        }
        EXPECT_EQ(std::ifstream(path).good(), c.contents != nullptr) << name;
        if (c.contents != nullptr) {
            EXPECT_EQ(Contents(path), c.contents) << name;
        }
    }
}

TEST(ChildProcess, WritesManyMegabytesThroughAPipeThatIsReadWhileItRuns) {
    Pipe pipe;
    constexpr long kBytes = 8 * 1024 * 1024;
    HANDLE child = StartChild("flood " + std::to_string(kBytes), pipe);
    ASSERT_NE(child, nullptr);
    pipe.CloseWriteEnd();  // the child holds its own copy
    const std::string output = Drain(pipe);
    EXPECT_EQ(WaitForSingleObject(child, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(child));
    EXPECT_EQ(output.size(), static_cast<std::size_t>(kBytes));
    EXPECT_EQ(output.find_first_not_of('x'), std::string::npos);
}

TEST(ChildProcess, InterleavesStandardErrorAndOutputAsWritten) {
    Pipe pipe;
    HANDLE child = StartChild("alternate 6", pipe);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitForSingleObject(child, INFINITE), WAIT_OBJECT_0);
    CloseHandle(child);
    pipe.CloseWriteEnd();
    EXPECT_EQ(WithoutCarriageReturns(Drain(pipe)), "err 0\nout 1\nerr 2\nout 3\nerr 4\nout 5\n");
}

TEST(ChildProcess, GetsItsArgumentsSplitByTheWindowsRules) {
    Pipe pipe;
    HANDLE child = StartChild(R"(args plain "two words" a\b "q\"uote" 3\\\"x "end\\")", pipe);
    ASSERT_NE(child, nullptr);
    WaitForSingleObject(child, INFINITE);
    CloseHandle(child);
    pipe.CloseWriteEnd();
    EXPECT_EQ(WithoutCarriageReturns(Drain(pipe)),
              "[plain]\n[two words]\n[a\\b]\n[q\"uote]\n[3\\\"x]\n[end\\]\n");
}

TEST(ChildProcess, WaitingWithATimeoutTellsARunningChildFromAnEndedOne) {
    Pipe input, output;
    HANDLE child = StartChild("wait-input", output, input.read);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(WaitForSingleObject(child, 0), WAIT_TIMEOUT);  // it waits for its input
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(input.write, "go\n", 3, &written, nullptr));
    input.CloseWriteEnd();
    EXPECT_EQ(WaitForSingleObject(child, INFINITE), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(child, 0), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(child));
}

TEST(ChildProcess, AProgramThatDoesNotExistFailsTheCall) {
    Pipe pipe;
    char commandLine[] = "no-such-program-anywhere.exe /rall";
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    EXPECT_FALSE(CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &process));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(process.hProcess, nullptr);
}

TEST(ShellExecute, ExpandsVariablesInTheFileNameAndGivesTheProcessHandle) {
    const std::string marker = std::string(KESTROW_TEST_FOLDER) + "/shell-execute-marker";
    std::remove(marker.c_str());
    // The file name reaches the tool through a variable: %KESTROW_CHILD_TOOL%.
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST | SEE_MASK_FLAG_NO_UI;
    info.lpFile = "%KESTROW_CHILD_TOOL%";
    const std::string parameters = " touch \"" + marker + "\"";
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    ASSERT_TRUE(ShellExecuteExA(&info)) << GetLastError();
    ASSERT_NE(info.hProcess, nullptr);
    EXPECT_EQ(WaitForSingleObject(info.hProcess, INFINITE), WAIT_OBJECT_0);
    EXPECT_TRUE(CloseHandle(info.hProcess));
    std::FILE* file = std::fopen(marker.c_str(), "r");
    EXPECT_NE(file, nullptr) << "the tool did not run";
    if (file) std::fclose(file);
}

TEST(ShellExecute, AFileThatDoesNotExistFails) {
    SHELLEXECUTEINFOA info;
    std::memset(&info, 0, sizeof info);
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_DOENVSUBST | SEE_MASK_FLAG_NO_UI;
    info.lpFile = "%KESTROW_TEST_FOLDER%\\no-such-tool.exe";
    info.lpParameters = " /s";
    EXPECT_FALSE(ShellExecuteExA(&info));
    EXPECT_EQ(info.hProcess, nullptr);
}

}  // namespace
}  // namespace Kestrow

// The BIOS-strings tool source: the maker's "c:\vell\bin\kvo_rdmi.exe /rall"
// runs with its standard output and error captured through a pipe into
// "%Temp%\KVORDMI.ini", whose section "Bios Strings" gives the product number
// (cut at its last '-', else its last '#'), serial number, brand, model and
// build id; the product name becomes "VELL <brand> <model>".
//
// The pipe is drained while the tool runs, so that no output is too large
// for it, and the capture ends once the tool has ended and the pipe holds
// nothing more; the file holds the whole output before it is read. A tool
// that cannot be started leaves an earlier output file to be read; an output
// file that cannot be made leaves every field empty. The user's processes take
// turns with the output file (see tool_lock.h).
#include <algorithm>
#include <cstring>
#include <string>

#include "common/narrow_text.h"
#include "identity/host_paths.h"
#include "identity/record.h"
#include "identity/sources.h"
#include "identity/tool_lock.h"

namespace Kestrow::Locale {
namespace {

// The pipe's size: large, so that a tool that writes much seldom waits for
// the copy.
constexpr DWORD kPipeBytes = 1 << 20;

// Copies what the tool writes into the output file while the tool runs, and
// once it has ended what the pipe still holds. Then the capture is over, even
// when a process that the tool started keeps the pipe's write end open.
void CopyOutput(HANDLE tool, HANDLE readEnd, HANDLE output) {
    char copy[100];
    bool ended = false;
    for (;;) {
        DWORD waiting = 0;
        if (!PeekNamedPipe(readEnd, nullptr, 0, nullptr, &waiting, nullptr)) return;  // broken
        if (waiting == 0) {
            if (ended) return;
            // Wakes at once when the tool ends; meanwhile the pipe fills.
            ended = WaitForSingleObject(tool, 1) != WAIT_TIMEOUT;
            continue;
        }
        // What the pipe holds is read without blocking, 100 bytes at a time.
        while (waiting > 0) {
            DWORD got = 0;
            if (!ReadFile(readEnd, copy, waiting < sizeof copy ? waiting : sizeof copy, &got,
                          nullptr) ||
                got == 0) {
                return;
            }
            waiting -= got;
            DWORD written = 0;
            if (output != INVALID_HANDLE_VALUE) WriteFile(output, copy, got, &written, nullptr);
        }
    }
}

// Runs the tool and copies all it writes into the output file; false when
// the output file cannot be made, so that nothing may be read.
bool CaptureTool(char (&commandLine)[260], const char* outputPath, RunOnce* whileToolRuns) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    // Without a pipe there is no output to capture; the tool is not run.
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, kPipeBytes)) return true;

    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nullptr;
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process;
    std::memset(&process, 0, sizeof process);
    const bool started = CreateProcessA(nullptr, commandLine, nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process);
    // The tool holds its own copy of the write end.
    CloseHandle(writeEnd);
    if (!started) {
        CloseHandle(readEnd);
        return true;
    }
    CloseHandle(process.hThread);

    HANDLE output = CreateFileA(outputPath, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    // The caller's work runs while the tool does; the pipe holds what the
    // tool writes meanwhile.
    if (whileToolRuns != nullptr) (*whileToolRuns)();
    CopyOutput(process.hProcess, readEnd, output);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hProcess);
    CloseHandle(readEnd);
    if (output == INVALID_HANDLE_VALUE) return false;
    CloseHandle(output);
    return true;
}

}  // namespace

void KVORDMI(RunOnce* whileToolRuns) {
    const ToolLock lock("Local\\Kestrow.KVORDMI");
    char outputPath[260] = {};
    char commandLine[260] = {};
    // A temporary folder too long for the path leaves no file to use.
    if (!ExpandedPath("%Temp%\\KVORDMI.ini", outputPath)) return;
    if (ExpandedPath("c:\\vell\\bin\\kvo_rdmi.exe /rall", commandLine) &&
        !CaptureTool(commandLine, outputPath, whileToolRuns)) {
        return;
    }

    constexpr const char* kSection = "Bios Strings";
    GetPrivateProfileStringA(kSection, "ProductNumber", "", tszProductNumber, 64, outputPath);
    GetPrivateProfileStringA(kSection, "SerialNumber", "", tszSerialNumber, 64, outputPath);
    GetPrivateProfileStringA(kSection, "PCBRAND", "", tszBrand, 64, outputPath);
    GetPrivateProfileStringA(kSection, "ModelNumber", "", tszProductName, 64, outputPath);
    GetPrivateProfileStringA(kSection, "Build ID", "", tszBuildId, 32, outputPath);

    // A name longer than the field is cut to it, never inside a character.
    const std::string composed = std::string("VELL ") + tszBrand + " " + tszProductName;
    const std::size_t kept =
        WholeCharacters(composed.c_str(), sizeof tszProductName - 1, CP_THREAD_ACP);
    std::memcpy(tszProductName, composed.c_str(), kept);
    tszProductName[kept] = '\0';

    char* cut = StrRChrA(tszProductNumber, nullptr, '-');
    if (cut == nullptr) cut = StrRChrA(tszProductNumber, nullptr, '#');
    if (cut != nullptr) *cut = '\0';
}

}  // namespace Kestrow::Locale

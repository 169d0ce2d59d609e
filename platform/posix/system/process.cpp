// Child processes, started from Windows command lines.
#include "platform/posix/system/process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <strings.h>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "platform/posix/system/handles.h"
#include "platform/posix/system/paths.h"
#include "platform/posix/system/trusted_paths.h"

extern char** environ;

namespace Kestrow::Posix {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One argument by the C runtime's rules: 2n backslashes before a quote give n
// backslashes and open or close quoting, 2n+1 give n and a literal quote;
// inside quotes, two quotes give one; other backslashes are literal.
std::string NextArgument(const char*& p) {
    std::string argument;
    bool quoted = false;
    while (*p != '\0' && (quoted || !IsBlank(*p))) {
        std::size_t backslashes = 0;
        while (*p == '\\') {
            ++backslashes;
            ++p;
        }
        if (*p == '"') {
            argument.append(backslashes / 2, '\\');
            if (backslashes % 2 == 1) {
                argument += '"';
            } else if (quoted && p[1] == '"') {
                argument += '"';
                ++p;
            } else {
                quoted = !quoted;
            }
            ++p;
        } else {
            argument.append(backslashes, '\\');
            if (*p != '\0' && (quoted || !IsBlank(*p))) argument += *p++;
        }
    }
    return argument;
}

// Whether the calling user may run the file open as fd, found at path.
bool Executable(int fd, const std::string& path) {
    if (faccessat(fd, "", X_OK, AT_EMPTY_PATH) == 0) return true;
    // A system older than faccessat2 cannot ask of a descriptor, and a
    // sandbox that does not know the call may refuse it (EPERM is no answer
    // to whether a file may run).
    return (errno == EINVAL || errno == ENOSYS || errno == EPERM) &&
           access(path.c_str(), X_OK) == 0;
}

// The program to run for a program name, open: a path is taken as it is, or
// with ".exe" added when it has no extension; a bare name is looked up in
// PATH. -1 with the Windows error when there is none that may run.
int OpenProgram(const std::string& name, DWORD& error) {
    const auto path = PosixPath(name.c_str());
    if (!path || path->empty()) {
        error = ERROR_PATH_NOT_FOUND;
        return -1;
    }
    const bool hasFolder = path->find('/') != std::string::npos;
    const std::size_t base = hasFolder ? path->find_last_of('/') : 0;
    const bool hasExtension = path->find('.', base) != std::string::npos;
    std::vector<std::string> folders;
    if (hasFolder) {
        folders.push_back("");
    } else {
        const char* searchPath = std::getenv("PATH");
        std::string list = searchPath ? searchPath : "/usr/bin:/bin";
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            const std::string folder = list.substr(start, colon - start);
            folders.push_back((folder.empty() ? "." : folder) + "/");
            start = colon + 1;
        }
    }
    error = ERROR_FILE_NOT_FOUND;
    for (const auto& folder : folders) {
        std::vector<std::string> files{folder + *path};
        if (!hasExtension) files.push_back(folder + *path + ".exe");
        for (const std::string& file : files) {
            // Opened first and checked through the descriptor, which saves
            // looking the path up again. A link of another user's in the
            // program's place ends the search: it is not followed.
            struct stat status;
            bool untrustedLink = false;
            int fd = OpenFileBehindTrustedLink(file, status, untrustedLink);
            if (untrustedLink) {
                error = ERROR_ACCESS_DENIED;
                return -1;
            }
            if (fd < 0) continue;
            if (S_ISDIR(status.st_mode)) {
                close(fd);
                continue;
            }
            if (!Executable(fd, file)) {
                error = ERROR_ACCESS_DENIED;
                close(fd);
                continue;
            }
            if (fd <= STDERR_FILENO) {
                // Above the standard handles, which the child's are put over.
                const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
                close(fd);
                if (moved < 0) continue;
                fd = moved;
            }
            // A program that another user could have planted or changed (in
            // a shared temporary folder, say) never runs with the caller's
            // rights.
            if (MayRunOrLoad(status)) return fd;
            error = ERROR_ACCESS_DENIED;
            close(fd);
            return -1;
        }
    }
    return -1;
}

// The environment of a child: ours, with TEMP and TMP when they are not set,
// so that a program finds the temporary folder where the library does. Ours
// is pointed at, not copied; added holds what is added, and must outlive the
// answer.
std::vector<char*> ChildEnvironment(std::vector<std::string>& added) {
    std::vector<char*> variables;
    bool temp = false, tmp = false;
    for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
        variables.push_back(*entry);
        temp = temp || strncasecmp(*entry, "TEMP=", 5) == 0;
        tmp = tmp || strncasecmp(*entry, "TMP=", 4) == 0;
    }
    char folder[4096] = {};
    if ((!temp || !tmp) && GetEnvironmentVariableA("TEMP", folder, sizeof folder) > 0) {
        if (!temp) added.push_back(std::string("TEMP=") + folder);
        if (!tmp) added.push_back(std::string("TMP=") + folder);
    }
    for (std::string& variable : added) variables.push_back(variable.data());
    variables.push_back(nullptr);
    return variables;
}

// What a child does between its start and its exec, made ready beforehand.
struct ChildPlan {
    int program = -1;  // the checked program, open
    bool isScript = false;
    bool sharesStandardHandles = false;
    int standard[3] = {-1, -1, -1};   // the descriptor to put in place as each standard handle
    const char* directory = nullptr;  // null: ours
    char* const* argv = nullptr;
    char* const* envp = nullptr;
    sigset_t mask;  // the caller's signal mask, which the program starts with
};

// The descriptors for a child's standard handles: the handles given, or
// /dev/null where there is none. A descriptor among the standard ones that is
// not already its own (a host that closed its standard handles may get those
// numbers for its files) is copied above them, so that putting an earlier one
// in place cannot overwrite it. What is opened goes to opened, for the caller
// to close once the child has started; false, with errno, when a descriptor
// cannot be had.
bool ChildDescriptors(const StandardHandles& standard, int (&descriptors)[3],
                      std::vector<int>& opened) {
    int none[2] = {-1, -1};  // /dev/null to read, to write
    for (int target = 0; target < 3; ++target) {
        const auto object =
            standard.kind == StandardHandles::Kind::kGiven && standard.handles[target]
                ? Object(standard.handles[target])
                : nullptr;
        int fd = object != nullptr ? object->fd : -1;
        if (fd < 0) {
            int& null = none[target == 0 ? 0 : 1];
            if (null < 0) {
                null = open("/dev/null", (target == 0 ? O_RDONLY : O_WRONLY) | O_CLOEXEC);
                if (null < 0) return false;
                opened.push_back(null);
            }
            fd = null;
        }
        if (fd <= STDERR_FILENO && fd != target) {
            fd = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
            if (fd < 0) return false;
            opened.push_back(fd);
        }
        descriptors[target] = fd;
    }
    return true;
}

// Puts a child's standard handles in place; false, with errno, when one
// cannot be. Only system calls: it runs in the child of vfork.
bool PlaceStandardHandles(const ChildPlan& plan) noexcept {
    if (plan.sharesStandardHandles) return true;
    for (int target = 0; target < 3; ++target) {
        const int source = plan.standard[target];
        // A descriptor already in place only loses its close-on-exec flag.
        if (source == target ? fcntl(target, F_SETFD, 0) != 0 : dup2(source, target) != target) {
            return false;
        }
    }
    return true;
}

// The child of vfork: it runs on the caller's stack and memory until its exec,
// so it only makes system calls (no allocation, no lock) and never returns.
// What fails it is handed to the caller in failure.
//
// The program runs from the very descriptor that was checked, whatever
// happens to its name meanwhile: posix_spawn cannot do that.
[[noreturn]] __attribute__((noinline)) void RunChild(const ChildPlan& plan,
                                                     volatile int* failure) noexcept {
    // A handler of the caller's must not run here, on its memory: caught
    // signals go back to their default, as the exec would set them. Ignored
    // ones stay ignored, as the exec keeps them.
    for (int signal = 1; signal < NSIG; ++signal) {
        struct sigaction action;
        if (sigaction(signal, nullptr, &action) != 0 || action.sa_handler == SIG_IGN ||
            action.sa_handler == SIG_DFL) {
            continue;
        }
        action.sa_handler = SIG_DFL;
        action.sa_flags = 0;
        sigaction(signal, &action, nullptr);
    }
    sigprocmask(SIG_SETMASK, &plan.mask, nullptr);

    if (PlaceStandardHandles(plan) && (plan.directory == nullptr || chdir(plan.directory) == 0) &&
        (!plan.isScript || fcntl(plan.program, F_SETFD, 0) == 0)) {
        fexecve(plan.program, plan.argv, plan.envp);
    }
    *failure = errno;
    _exit(127);
}

// Starts the child that runs plan: its pid, or -1; result gets the errno of
// what failed, or 0 once the program runs. Nothing but the plan lives across
// the vfork, which returns twice.
__attribute__((noinline)) pid_t StartChild(ChildPlan& plan, int& result) {
    // No signal reaches this thread while the child shares its memory; the
    // child takes the caller's mask back itself.
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &plan.mask);
    volatile int failure = 0;
    const pid_t pid = vfork();
    if (pid == 0) RunChild(plan, &failure);
    result = pid < 0 ? errno : failure;
    pthread_sigmask(SIG_SETMASK, &plan.mask, nullptr);
    return pid;
}

DWORD SpawnError(int error) {
    switch (error) {
        case ENOENT:
            return ERROR_FILE_NOT_FOUND;
        case ENOEXEC:
            return ERROR_BAD_EXE_FORMAT;
        case ENOMEM:
            return ERROR_NOT_ENOUGH_MEMORY;
        default:
            return ERROR_ACCESS_DENIED;
    }
}

}  // namespace

std::vector<std::string> SplitCommandLine(const char* commandLine) {
    std::vector<std::string> arguments;
    if (commandLine == nullptr) return arguments;
    const char* p = commandLine;
    // The program name ends at the next quote when it starts with one, else at
    // the first blank; backslashes mean nothing in it.
    std::string program;
    if (*p == '"') {
        const char* close = std::strchr(p + 1, '"');
        program.assign(p + 1, close ? close : p + std::strlen(p));
        p = close ? close + 1 : p + std::strlen(p);
    } else {
        while (*p != '\0' && !IsBlank(*p)) program += *p++;
    }
    arguments.push_back(program);
    std::vector<std::string> rest = SplitArguments(p);
    arguments.insert(arguments.end(), rest.begin(), rest.end());
    return arguments;
}

std::vector<std::string> SplitArguments(const char* text) {
    std::vector<std::string> arguments;
    const char* p = text ? text : "";
    for (;;) {
        while (IsBlank(*p)) ++p;
        if (*p == '\0') return arguments;
        arguments.push_back(NextArgument(p));
    }
}

HANDLE Spawn(const std::vector<std::string>& arguments, const StandardHandles& standard,
             const char* windowsDirectory, DWORD& error) {
    if (arguments.empty() || arguments.front().empty()) {
        error = ERROR_FILE_NOT_FOUND;
        return nullptr;
    }
    const int program = OpenProgram(arguments.front(), error);
    if (program < 0) return nullptr;
    std::optional<std::string> directory;
    if (windowsDirectory != nullptr) {
        directory = PosixPath(windowsDirectory);
        struct stat status;
        if (!directory || stat(directory->c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) {
            close(program);
            error = ERROR_DIRECTORY;
            return nullptr;
        }
    }

    ChildPlan plan;
    plan.program = program;
    plan.sharesStandardHandles = standard.kind == StandardHandles::Kind::kShared;
    std::vector<int> opened;
    const auto closeOpened = [&] {
        for (const int fd : opened) close(fd);
    };
    if (!plan.sharesStandardHandles && !ChildDescriptors(standard, plan.standard, opened)) {
        error = SpawnError(errno);
        closeOpened();
        close(program);
        return nullptr;
    }
    plan.directory = directory ? directory->c_str() : nullptr;
    // A script's interpreter opens the checked file by its descriptor's name
    // after the exec, so for a script the descriptor stays open in the child.
    char start[2] = {};
    plan.isScript =
        pread(program, start, sizeof start, 0) == 2 && start[0] == '#' && start[1] == '!';

    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> added;
    std::vector<char*> envp = ChildEnvironment(added);
    plan.argv = argv.data();
    plan.envp = envp.data();

    int result = 0;
    const pid_t pid = StartChild(plan, result);
    closeOpened();
    close(program);
    if (result != 0) {
        if (pid > 0) {
            while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
            }
        }
        error = SpawnError(result);
        return nullptr;
    }
    return MakeHandle({HandleObject::Kind::kProcess, -1, pid});
}

}  // namespace Kestrow::Posix

namespace Kestrow::Win32 {

using Posix::HandleObject;

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES,
                    LPSECURITY_ATTRIBUTES, BOOL inheritHandles, DWORD, LPVOID environment,
                    LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                    LPPROCESS_INFORMATION process) {
    if (startup == nullptr || process == nullptr ||
        (application == nullptr && commandLine == nullptr) || environment != nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::vector<std::string> arguments = Posix::SplitCommandLine(commandLine ? commandLine : "");
    if (application != nullptr) {
        if (arguments.empty()) arguments.emplace_back();
        arguments.front() = application;
    }
    Posix::StandardHandles standard;
    if (inheritHandles && (startup->dwFlags & STARTF_USESTDHANDLES)) {
        standard.kind = Posix::StandardHandles::Kind::kGiven;
    }
    standard.handles[0] = startup->hStdInput;
    standard.handles[1] = startup->hStdOutput;
    standard.handles[2] = startup->hStdError;
    DWORD error = ERROR_SUCCESS;
    HANDLE child = Posix::Spawn(arguments, standard, currentDirectory, error);
    if (child == nullptr) {
        SetLastError(error);
        return FALSE;
    }
    const pid_t pid = Posix::Object(child)->pid;
    process->hProcess = child;
    process->hThread = Posix::MakeHandle({HandleObject::Kind::kThread});
    process->dwProcessId = process->dwThreadId = static_cast<DWORD>(pid);
    return TRUE;
}

BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info) {
    if (info == nullptr || info->cbSize != sizeof(SHELLEXECUTEINFOA) || info->lpFile == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->hProcess = nullptr;
    // Only programs are run: there are no file associations and no other verbs.
    if (info->lpVerb != nullptr && std::strcmp(info->lpVerb, "open") != 0) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(31);  // SE_ERR_NOASSOC
        SetLastError(ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    const auto expanded = [&](const char* text) {
        if (text == nullptr || !(info->fMask & SEE_MASK_DOENVSUBST)) {
            return std::string(text ? text : "");
        }
        std::string result(ExpandEnvironmentStringsA(text, nullptr, 0), '\0');
        ExpandEnvironmentStringsA(text, result.data(), static_cast<DWORD>(result.size()));
        result.resize(std::strlen(result.c_str()));
        return result;
    };
    std::vector<std::string> arguments{expanded(info->lpFile)};
    for (auto& argument : Posix::SplitArguments(info->lpParameters)) {
        arguments.push_back(std::move(argument));
    }
    const std::string directory = expanded(info->lpDirectory);
    // A program started through the shell gets none of our standard handles,
    // as on Windows, where it would get the console: it must not hold a
    // pipeline that our output feeds.
    Posix::StandardHandles none;
    none.kind = Posix::StandardHandles::Kind::kNone;
    DWORD error = ERROR_SUCCESS;
    HANDLE child =
        Posix::Spawn(arguments, none, info->lpDirectory ? directory.c_str() : nullptr, error);
    if (child == nullptr) {
        info->hInstApp = reinterpret_cast<HINSTANCE>(error == ERROR_PATH_NOT_FOUND ? 3 : 2);
        SetLastError(error);
        return FALSE;
    }
    info->hInstApp = reinterpret_cast<HINSTANCE>(42);  // above 32: success
    if (info->fMask & SEE_MASK_NOCLOSEPROCESS) {
        info->hProcess = child;
    } else {
        CloseHandle(child);
    }
    return TRUE;
}

}  // namespace Kestrow::Win32

#include "platform/posix/transfer/notify.h"

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "platform/posix/system/process.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Posix::Transfer {
namespace {

// The process's start time, in clock ticks since the system started (the
// 22nd field of /proc/PID/stat, counted after the program's name, which may
// hold blanks and parentheses); empty when it cannot be read.
std::string StartTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const std::size_t name = text.rfind(')');
    if (name == std::string::npos) return {};
    std::istringstream fields(text.substr(name + 1));
    std::string field;
    for (int number = 3; number <= 22 && fields >> field; ++number) {
        if (number == 22) return field;
    }
    return {};
}

}  // namespace

const std::string& ThisProcess() {
    static const std::string process = std::to_string(getpid()) + " " + StartTime(getpid());
    return process;
}

bool ProcessLives(const std::string& process) {
    std::istringstream fields(process);
    long pid = 0;
    std::string started;
    if (!(fields >> pid >> started) || pid <= 0) return false;
    return StartTime(static_cast<pid_t>(pid)) == started;
}

void Notify(Store& store, std::int64_t job,
            const std::function<bool(const std::string&)>& holderLives) {
    const auto notification = store.ClaimNotification(job, holderLives);
    if (!notification) return;
    // A command line that the code set cannot hold is not run: with '?' for
    // what it lost it would name another program, or other files.
    const auto program = ExactAnsiText(notification->program);
    const auto parameters = ExactAnsiText(notification->parameters.value_or(WideString()));
    if (!program || !parameters) return;
    std::vector<std::string> arguments = SplitCommandLine(parameters->c_str());
    arguments.front() = *program;
    StandardHandles none;
    none.kind = StandardHandles::Kind::kNone;
    DWORD error = ERROR_SUCCESS;
    if (HANDLE started = Spawn(arguments, none, nullptr, error)) CloseHandle(started);
}

}  // namespace Kestrow::Posix::Transfer

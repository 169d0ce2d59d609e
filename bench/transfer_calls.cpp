// The calls of a host that starts, lists and cleans jobs, each a process of
// its own, timed by compare.sh with a queue of many jobs against none (the
// jobs of XDG_STATE_HOME):
//
// usage: transfer_calls fill COUNT        makes COUNT suspended jobs, the queue
//        transfer_calls start URL LOCAL   StartBitsJob of a job named "bench start"
//        transfer_calls list              EnumJobs and each job's display name
//        transfer_calls clean             CleanBitsJob of "bench clean"
//        transfer_calls tidy              puts the queue back as it was: cancels
//                                         "bench start", waits for the worker's
//                                         end, and makes "bench clean" again
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kestrow/ManagedLocale.h>
#include "platform/platform.h"
#include "transfer/references.h"
#include "transfer/transfer.h"

using namespace Kestrow;
using Kestrow::Transfer::Reference;

namespace {

WideString Wide(const char* text) { return WideString(text, text + std::strlen(text)); }

// A suspended job of the name, with a file that it never fetches.
bool MakeJob(IBackgroundCopyManager& manager, const WideString& name) {
    GUID id;
    Reference<IBackgroundCopyJob> job;
    const std::string local = std::string(std::getenv("XDG_STATE_HOME")) + "/never.bin";
    return SUCCEEDED(manager.CreateJob(name.c_str(), BG_JOB_TYPE_DOWNLOAD, &id, job.Out())) &&
           SUCCEEDED(job->AddFile(Wide("http://127.0.0.1:9/never.bin").c_str(),
                                  Wide(local.c_str()).c_str()));
}

// The walk over the queue that a listing makes: each job and its name.
unsigned long List(IBackgroundCopyManager& manager) {
    Reference<IEnumBackgroundCopyJobs> jobs;
    if (FAILED(manager.EnumJobs(0, jobs.Out()))) return 0;
    unsigned long named = 0;
    for (;;) {
        Reference<IBackgroundCopyJob> job;
        if (jobs->Next(1, job.Out(), nullptr) != S_OK) break;
        LPWSTR name = nullptr;
        if (SUCCEEDED(job->GetDisplayName(&name))) ++named;
        CoTaskMemFree(name);
    }
    return named;
}

// Waits until no worker holds the lock of the jobs' folder.
void WaitForWorker() {
    const std::string lock = std::string(std::getenv("XDG_STATE_HOME")) + "/kestrow/worker.lock";
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    flock(fd, LOCK_EX);
    close(fd);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string call = argc > 1 ? argv[1] : "";
    if (call == "start" && argc == 4) {
        ManagedLocale().StartBitsJob(Host::String(Wide(argv[2])), Host::String(Wide(argv[3])),
                                     Host::String(Wide("/bin/true")),
                                     Host::String(Wide("bench start")), Host::String());
        return 0;
    }
    if (call == "clean" && argc == 2) {
        ManagedLocale().CleanBitsJob(Host::String(Wide("bench clean")));
        return 0;
    }
    Transfer::ComInitialisation com;
    Reference<IBackgroundCopyManager> manager;
    if (std::getenv("XDG_STATE_HOME") == nullptr || FAILED(Transfer::CreateManager(manager))) {
        std::fprintf(stderr, "transfer_calls: no transfer service\n");
        return 1;
    }
    if (call == "fill" && argc == 3) {
        for (long i = std::strtol(argv[2], nullptr, 10); i > 0; --i) {
            if (!MakeJob(*manager, Wide("bench queue"))) return 1;
        }
        return 0;
    }
    if (call == "list" && argc == 2) {
        std::printf("%lu\n", List(*manager));
        return 0;
    }
    if (call == "tidy" && argc == 2) {
        Locale::CleanBitsJob(Wide("bench start"));
        Locale::CleanBitsJob(Wide("bench clean"));
        WaitForWorker();
        return MakeJob(*manager, Wide("bench clean")) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: transfer_calls fill COUNT | start URL LOCAL | list | clean | tidy\n");
    return 2;
}

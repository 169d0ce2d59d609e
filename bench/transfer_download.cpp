// One download, start to completed file, through the background transfer
// service or with curl, for compare.sh: prints the wall time of the download
// and the processor time of the program that moved the bytes (the service's
// worker, or curl), in microseconds. The file is removed first, so that both
// write a new file.
//
// usage: transfer_download service URL FILE    a job made, resumed, waited
//                                               for and completed
//        transfer_download curl URL FILE       curl -s -o FILE URL
//
// The service's worker detaches from the process that starts it; this
// program takes in the detached worker as a subreaper does, so that it can
// wait for the worker's end and read its processor time.
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "transfer/references.h"

extern char** environ;

using namespace Kestrow;
using Kestrow::Transfer::Reference;

namespace {

long long Microseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

long long ProcessorTime(const rusage& usage) {
    return (static_cast<long long>(usage.ru_utime.tv_sec) + usage.ru_stime.tv_sec) * 1000000 +
           usage.ru_utime.tv_usec + usage.ru_stime.tv_usec;
}

WideString Wide(const char* text) { return WideString(text, text + std::strlen(text)); }

// The processor time of the children that end from now on until none is
// left (the detached worker, which this process took in).
long long ChildrenProcessorTime() {
    long long total = 0;
    rusage usage{};
    while (wait4(-1, nullptr, 0, &usage) > 0) total += ProcessorTime(usage);
    return total;
}

// Waits for the job to transfer or fail, as a host waits for it: told by
// the service, without polling.
class Waiter final : public IBackgroundCopyCallback {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (iid == IID_IUnknown || iid == IID_IBackgroundCopyCallback) {
            *object = this;
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT JobTransferred(IBackgroundCopyJob*) override { return Ended(true); }
    HRESULT JobError(IBackgroundCopyJob*, IBackgroundCopyError*) override { return Ended(false); }
    HRESULT JobModification(IBackgroundCopyJob*, DWORD) override { return S_OK; }

    // Whether the job transferred.
    bool Wait() {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] { return done_; });
        return transferred_;
    }

private:
    HRESULT Ended(bool transferred) {
        std::lock_guard<std::mutex> lock(mutex_);
        transferred_ = transferred;
        done_ = true;
        ended_.notify_all();
        return S_OK;
    }

    std::mutex mutex_;
    std::condition_variable ended_;
    bool done_ = false;
    bool transferred_ = false;
};

int Service(const char* url, const char* file) {
    CoInitialize(nullptr);
    Waiter waiter;
    const long long start = Microseconds();
    Reference<IBackgroundCopyManager> manager;
    Reference<IBackgroundCopyJob> job;
    GUID id;
    if (FAILED(Transfer::CreateManager(manager)) ||
        FAILED(manager->CreateJob(Wide("transfer_download").c_str(), BG_JOB_TYPE_DOWNLOAD, &id,
                                  job.Out())) ||
        FAILED(job->AddFile(Wide(url).c_str(), Wide(file).c_str())) ||
        FAILED(job->SetNotifyInterface(&waiter)) || FAILED(job->Resume()) || !waiter.Wait() ||
        FAILED(job->Complete())) {
        std::fprintf(stderr, "transfer_download: the job did not transfer\n");
        return 1;
    }
    const long long wall = Microseconds() - start;
    job->SetNotifyInterface(nullptr);
    std::printf("%lld %lld\n", wall, ChildrenProcessorTime());
    return 0;
}

int Curl(const char* url, const char* file) {
    std::vector<char*> argv = {const_cast<char*>("curl"), const_cast<char*>("-s"),
                               const_cast<char*>("-o"), const_cast<char*>(file),
                               const_cast<char*>(url), nullptr};
    const long long start = Microseconds();
    pid_t pid = -1;
    int status = 0;
    rusage usage{};
    if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0 ||
        wait4(pid, &status, 0, &usage) != pid || status != 0) {
        std::fprintf(stderr, "transfer_download: curl failed\n");
        return 1;
    }
    std::printf("%lld %lld\n", Microseconds() - start, ProcessorTime(usage));
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: transfer_download service|curl URL FILE\n");
        return 2;
    }
    unlink(argv[3]);
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    if (std::strcmp(argv[1], "service") == 0) return Service(argv[2], argv[3]);
    if (std::strcmp(argv[1], "curl") == 0) return Curl(argv[2], argv[3]);
    return 2;
}

// A host of the library for the transfer tests, in a process of its own:
//   transfer_host start COUNT URL LOCAL PROGRAM NAME   starts COUNT jobs
//   transfer_host clean NAME                           cleans up the jobs named NAME
// and ends at once; or
//   transfer_host hold LOCAL                           holds objects of the service
// until its standard input ends (see Hold). Arguments are UTF-8.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kestrow/ManagedLocale.h>
#include "tests/text.h"
#include "transfer/references.h"

using Kestrow::Host::String;

namespace {

String Text(const char* utf8) { return String(Kestrow::Testing::FromUtf8(utf8)); }

// Holds one object of each kind that the tests and the library use of the
// service (the manager, a suspended job with a file, the job's second
// interface, and an enumerator of jobs and of files) until standard input
// ends, then cancels the job. Wine's service (8.0) can deadlock when the last
// object of an interface is released: in the service, that release waits for
// the interface's other calls to end, and at times never returns. While this
// process holds one of each, no other release is the last. Prints "holding"
// once it holds them all.
int Hold(const char* local) {
    using namespace Kestrow;
    using namespace Kestrow::Transfer;
    ComInitialisation com;
    Reference<IBackgroundCopyManager> manager;
    Reference<IBackgroundCopyJob> job;
    Reference<IBackgroundCopyJob2> job2;
    Reference<IEnumBackgroundCopyFiles> files;
    Reference<IBackgroundCopyFile> file;
    Reference<IEnumBackgroundCopyJobs> jobs;
    GUID id{};
    const WideString name = Testing::FromUtf8("Kestrow tests' holder");
    // Port 9 (discard) is never asked: the job is never resumed.
    const WideString remote = Testing::FromUtf8("http://127.0.0.1:9/held.bin");
    const WideString localName = Testing::FromUtf8(local);
    HRESULT result = CreateManager(manager);
    if (SUCCEEDED(result)) {
        result = manager->CreateJob(name.c_str(), BG_JOB_TYPE_DOWNLOAD, &id, job.Out());
    }
    if (SUCCEEDED(result)) result = job->AddFile(remote.c_str(), localName.c_str());
    if (SUCCEEDED(result)) result = job->QueryInterface(IID_IBackgroundCopyJob2, job2.OutAny());
    if (SUCCEEDED(result)) result = job->EnumFiles(files.Out());
    if (SUCCEEDED(result)) result = files->Next(1, file.Out(), nullptr);
    if (SUCCEEDED(result)) result = manager->EnumJobs(0, jobs.Out());
    if (FAILED(result)) {
        std::fprintf(stderr, "transfer_host hold: the service answered 0x%08lx\n",
                     static_cast<unsigned long>(result));
        if (job) job->Cancel();
        return 1;
    }
    std::puts("holding");
    std::fflush(stdout);
    while (std::fgetc(stdin) != EOF) {
    }
    job->Cancel();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Kestrow::ManagedLocale locale;
    if (argc == 7 && std::strcmp(argv[1], "start") == 0) {
        const long count = std::strtol(argv[2], nullptr, 10);
        for (long i = 0; i < count; ++i) {
            locale.StartBitsJob(Text(argv[3]), Text(argv[4]), Text(argv[5]), Text(argv[6]),
                                String());
        }
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "clean") == 0) {
        locale.CleanBitsJob(Text(argv[2]));
        return 0;
    }
    if (argc == 3 && std::strcmp(argv[1], "hold") == 0) return Hold(argv[2]);
    return 2;
}

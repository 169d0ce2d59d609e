// What only the Linux layer's transfer service shows: the ways its
// operations fail (through the simulation interface), every job state, jobs
// that outlive their process and are shared by the user's processes but not
// by other users, the worker's downloads, retries and notifications, and
// the database's privacy.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include <kestrow/ManagedLocale.h>
#include "platform/posix/simulation.h"
#include "tests/support/threads.h"
#include "tests/text.h"
#include "tests/transfer_support.h"
#include "transfer/references.h"
#include "transfer/transfer.h"

extern char** environ;

namespace Kestrow::Testing {
namespace {

using Host::String;
using Simulation::TransferCall;
using Simulation::TransferFailure;
using Simulation::Transfers;

constexpr uid_t kOtherUser = 65534;  // nobody

std::vector<std::string> Lines(const fs::path& file) {
    std::ifstream in(file);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Waits, within the time, for the file to hold the lines wanted.
bool WaitForLines(const fs::path& file, std::size_t count) {
    for (int i = 0; i < 200 && Lines(file).size() < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return Lines(file).size() >= count;
}

// Waits, within the time, for the child to end: its exit status, or -1 when
// it did not exit (one that outlasts the time is killed).
int WaitForChild(pid_t child, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    for (;;) {
        const pid_t ended = waitpid(child, &status, WNOHANG);
        if (ended == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (ended < 0 && errno != EINTR) return -1;
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Runs a program of ours to its end, with our environment; its exit status.
int RunProgram(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return WaitForChild(pid);
}

// The error that the service reports for the job.
std::pair<BG_ERROR_CONTEXT, HRESULT> JobError(const Service& service, const GUID& id) {
    std::pair<BG_ERROR_CONTEXT, HRESULT> answer{BG_ERROR_CONTEXT_NONE, S_OK};
    IBackgroundCopyJob* job = service.Job(id);
    if (job == nullptr) return answer;
    IBackgroundCopyError* error = nullptr;
    if (SUCCEEDED(job->GetError(&error))) {
        error->GetError(&answer.first, &answer.second);
        error->Release();
    }
    job->Release();
    return answer;
}

// Gives the job the notify command line.
HRESULT SetNotifyCmdLine(const Service& service, const GUID& id, const WideString& program,
                         const WideString& parameters) {
    IBackgroundCopyJob* job = service.Job(id);
    if (job == nullptr) return BG_E_NOT_FOUND;
    IBackgroundCopyJob2* job2 = nullptr;
    HRESULT result = job->QueryInterface(IID_IBackgroundCopyJob2, reinterpret_cast<void**>(&job2));
    job->Release();
    if (FAILED(result)) return result;
    result = job2->SetNotifyCmdLine(program.c_str(), parameters.c_str());
    job2->Release();
    return result;
}

// A loopback port on which nobody listens.
std::uint16_t ClosedPort() {
    std::uint16_t port = 0;
    Sockets::Close(Sockets::Listen(port));
    return port;
}

// The worker of the jobs kept in the folder's state folder, as it names
// itself in its lock file while it holds the lock; 0 when none holds it.
pid_t RunningWorker(const fs::path& folder) {
    const fs::path lock = folder / "state" / "kestrow" / "worker.lock";
    const int fd = open(lock.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[32] = {};
    const bool held = flock(fd, LOCK_SH | LOCK_NB) != 0;
    const bool read = held && pread(fd, text, sizeof text - 1, 0) > 0;
    close(fd);
    return read ? static_cast<pid_t>(std::atoi(text)) : 0;
}

// A small file system of the test's own (tmpfs), mounted over the folder
// while it lives; unmounted lazily should something still hold it.
class SmallDisk {
public:
    SmallDisk(const fs::path& folder, const char* size) : folder_(folder) {
        fs::create_directories(folder);
        const std::string options = std::string("size=") + size + ",mode=0700";
        mounted_ = mount("kestrow-test", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         options.c_str()) == 0;
        error_ = errno;
    }
    ~SmallDisk() {
        if (mounted_ && umount2(folder_.c_str(), 0) != 0) umount2(folder_.c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool Mounted() const { return mounted_; }
    const char* Error() const { return std::strerror(error_); }

    // Writes a file of zeros until the disk has no room left.
    void Fill() const {
        const int fd = open((folder_ / "filler").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        const std::string page(4096, '\0');
        while (fd >= 0 && write(fd, page.data(), page.size()) > 0) {
        }
        if (fd >= 0) close(fd);
    }

private:
    fs::path folder_;
    bool mounted_ = false;
    int error_ = 0;
};

// The thread's apartment is as the fixture left it: initialised once.
void ExpectApartmentBalanced() {
    CoUninitialize();
    EXPECT_EQ(CoInitialize(nullptr), S_OK) << "the worker left its initialisation behind";
}

// The temporary files of downloads, beside their local names in the folder.
std::vector<std::string> TemporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> temporary;
    for (const auto& name : FilesIn(folder)) {
        if (name.rfind(".BIT", 0) == 0) temporary.push_back(name);
    }
    return temporary;
}

class TransferServiceTest : public TransferTest {
protected:
    std::vector<std::string> TemporaryFiles() const { return TemporaryFilesIn(files_); }
};

struct StartFailure {
    const char* label;
    std::vector<TransferFailure> failures;
    std::vector<TransferCall> calls;  // what the worker calls, in order
    bool jobStays;
    BG_JOB_STATE state = BG_JOB_STATE_SUSPENDED;  // the job's, when it stays
    bool notifies = false;                        // the job has a notify command line
    ULONG timeout = 0;                            // the job's no-progress timeout
    const char* codeSet = nullptr;
};

TEST_F(TransferServiceTest, StartFollowsItsStepsOnEveryFailure) {
    using C = TransferCall;
    const std::vector<C> all = {C::kCreateManager, C::kCreateJob,        C::kAddFile,
                                C::kQueryJob2,     C::kSetNotifyCmdLine, C::kSetNoProgressTimeout,
                                C::kResume};
    const std::vector<C> withoutNotification = {C::kCreateManager, C::kCreateJob, C::kAddFile,
                                                C::kQueryJob2, C::kResume};
    const ULONG set = 2592000;
    const ULONG serviceDefault = 1209600;
    const StartFailure cases[] = {
        {"nothing fails", {}, all, true, BG_JOB_STATE_QUEUED, true, set},
        {"no service class",
         {{C::kCreateManager, REGDB_E_CLASSNOTREG}},
         {C::kCreateManager},
         false},
        {"CreateJob", {{C::kCreateJob, E_OUTOFMEMORY}}, {C::kCreateManager, C::kCreateJob}, false},
        {"AddFile",
         {{C::kAddFile, E_ACCESSDENIED}},
         {C::kCreateManager, C::kCreateJob, C::kAddFile},
         true,
         BG_JOB_STATE_SUSPENDED,
         false,
         serviceDefault},
        {"no second interface",
         {{C::kQueryJob2, E_NOINTERFACE}},
         withoutNotification,
         true,
         BG_JOB_STATE_QUEUED,
         false,
         serviceDefault},
        {"SetNotifyCmdLine",
         {{C::kSetNotifyCmdLine, E_NOTIMPL}},
         all,
         true,
         BG_JOB_STATE_QUEUED,
         false,
         set},
        {"SetNoProgressTimeout",
         {{C::kSetNoProgressTimeout, E_FAIL}},
         all,
         true,
         BG_JOB_STATE_QUEUED,
         true,
         serviceDefault},
        {"Resume", {{C::kResume, E_FAIL}}, all, true, BG_JOB_STATE_SUSPENDED, true, set},
        // No code set: neither the program's narrow form nor the parameter
        // text's UTF-16 form can be made; the parameter text is null.
        {"parameter text conversion",
         {},
         all,
         true,
         BG_JOB_STATE_QUEUED,
         true,
         set,
         "no-such-code-set"},
    };
    server_.Serve("/steps.bin", {"steps"});
    const WideString program = Wide("C:\\Tools\\notify.exe");
    int number = 0;
    for (const auto& c : cases) {
        const WideString name = Wide("steps ") + Wide(std::to_string(++number));
        Transfers().startsWorker = false;  // resumed jobs stay queued
        Transfers().failures = c.failures;
        Transfers().recordsCalls = true;
        Transfers().calls.clear();
        if (c.codeSet) Simulation::SetCodeSet(c.codeSet);
        const int objects = Simulation::LiveTransferObjects();

        EXPECT_TRUE(Locale::StartBitsJob(Url("/steps.bin"), Local("steps.bin"), program, name,
                                         Wide("unused")))
            << c.label;

        Simulation::ResetCodeSet();
        EXPECT_EQ(Transfers().calls, c.calls) << c.label;
        EXPECT_EQ(Simulation::LiveTransferObjects(), objects) << c.label << ": a reference kept";
        ExpectApartmentBalanced();
        Transfers().failures.clear();
        const auto jobs = service_->JobsNamed(name);
        ASSERT_EQ(jobs.size(), c.jobStays ? 1u : 0u) << c.label;
        if (!c.jobStays) continue;
        EXPECT_EQ(jobs[0].state, c.state) << c.label;
        EXPECT_EQ(jobs[0].files.size(), c.label == std::string("AddFile") ? 0u : 1u) << c.label;
        WideString notifyProgram, parameters;
        EXPECT_EQ(service_->NotifyCmdLine(jobs[0].id, notifyProgram, parameters), S_OK);
        EXPECT_EQ(notifyProgram, c.notifies ? program : Wide("")) << c.label;
        const WideString expected = c.codeSet ? Wide("") : Wide("\"C:\\Tools\\notify.exe\"  ");
        EXPECT_EQ(parameters, c.notifies ? expected : Wide("")) << c.label;
        EXPECT_EQ(service_->NoProgressTimeout(jobs[0].id), c.timeout) << c.label;
        // Whatever the job was left as, a cleanup by its name cancels it.
        EXPECT_TRUE(Locale::CleanBitsJob(name)) << c.label;
        EXPECT_TRUE(service_->JobsNamed(name).empty()) << c.label;
    }
}

TEST_F(TransferServiceTest, StartSetsANotifyCommandLineOnlyWhenItsParameterTextFits) {
    server_.Serve("/fits.bin", {"fits"});
    Transfers().startsWorker = false;
    Transfers().recordsCalls = true;
    // 2043 path bytes, two quotes and two blanks fill the 2047 bytes before
    // the NUL. The service itself takes programs of 260 characters at most.
    for (const auto& [length, called] : {std::pair{2043u, true}, {2044u, false}, {9000u, false}}) {
        Transfers().calls.clear();
        Locale::StartBitsJob(Url("/fits.bin"), Local("fits.bin"),
                             Wide("/") + WideString(length - 1, u'x'), Wide("fits"), Wide(""));
        const auto& calls = Transfers().calls;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), TransferCall::kSetNotifyCmdLine),
                  called ? 1 : 0)
            << length;
        EXPECT_EQ(std::count(calls.begin(), calls.end(), TransferCall::kSetNoProgressTimeout), 1)
            << length;
        EXPECT_EQ(calls.back(), TransferCall::kResume) << length;
    }
}

// A host's wait for a job: the service calls back when the job has
// transferred or failed, and when it is modified meanwhile. (Wine's service,
// 8.0, takes the callback but never calls it, so the wait is tested here.)
class Waiter final : public IBackgroundCopyCallback {
public:
    // The answer of JobTransferred and JobError.
    explicit Waiter(HRESULT answer = S_OK) : answer_(answer) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        if (IsEqualGUID(iid, IID_IUnknown) || IsEqualGUID(iid, IID_IBackgroundCopyCallback)) {
            *object = static_cast<IBackgroundCopyCallback*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override {
        ScopedLock lock(mutex_);
        return ++references_;
    }
    ULONG STDMETHODCALLTYPE Release() override {
        ScopedLock lock(mutex_);
        return --references_;
    }
    HRESULT STDMETHODCALLTYPE JobTransferred(IBackgroundCopyJob* job) override {
        return Ended(job, BG_JOB_STATE_TRANSFERRED, nullptr);
    }
    HRESULT STDMETHODCALLTYPE JobError(IBackgroundCopyJob* job,
                                       IBackgroundCopyError* error) override {
        return Ended(job, BG_JOB_STATE_ERROR, error);
    }
    HRESULT STDMETHODCALLTYPE JobModification(IBackgroundCopyJob*, DWORD) override {
        ScopedLock lock(mutex_);
        ++modifications_;
        return S_OK;
    }

    // What ended the wait: the callback's event, the state the job was in
    // then, and the error it reported.
    struct Ending {
        BG_JOB_STATE event = BG_JOB_STATE_QUEUED;
        BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
        BG_ERROR_CONTEXT context = BG_ERROR_CONTEXT_NONE;
        HRESULT code = S_OK;
    };
    bool Wait(unsigned milliseconds) { return ended_.WaitFor(milliseconds); }
    Ending Ended() {
        ScopedLock lock(mutex_);
        return ending_;
    }
    int Endings() {
        ScopedLock lock(mutex_);
        return endings_;
    }
    int Modifications() {
        ScopedLock lock(mutex_);
        return modifications_;
    }
    ULONG References() {
        ScopedLock lock(mutex_);
        return references_;
    }

private:
    HRESULT Ended(IBackgroundCopyJob* job, BG_JOB_STATE event, IBackgroundCopyError* error) {
        Ending ending;
        ending.event = event;
        job->GetState(&ending.state);
        if (error != nullptr) error->GetError(&ending.context, &ending.code);
        {
            ScopedLock lock(mutex_);
            ending_ = ending;
            ++endings_;
        }
        ended_.Set();
        return answer_;
    }

    HRESULT answer_;
    Mutex mutex_;
    Event ended_;
    Ending ending_;
    int endings_ = 0;
    int modifications_ = 0;
    ULONG references_ = 1;
};

TEST_F(TransferServiceTest, TheCallbackIsToldWhenTheJobTransfersOrFails) {
    const std::string body = RandomBody(1 << 20, 41);
    server_.Serve("/waited.bin", {body});
    const struct {
        const char* path;
        ULONG flags;
        BG_JOB_STATE event;
        BG_ERROR_CONTEXT context;
        HRESULT code;
    } cases[] = {
        {"/waited.bin",
         BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR | BG_NOTIFY_JOB_MODIFICATION,
         BG_JOB_STATE_TRANSFERRED, BG_ERROR_CONTEXT_NONE, S_OK},
        {"/missing.bin", BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR, BG_JOB_STATE_ERROR,
         BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_HTTP_ERROR(404)},
    };
    for (const auto& c : cases) {
        Waiter waiter;
        const GUID id = service_->MakeJob(Wide("Kestrow wait"), Url(c.path), Local("w.bin"), false);
        IBackgroundCopyJob* job = service_->Job(id);
        ASSERT_NE(job, nullptr);
        ULONG flags = 0;
        EXPECT_EQ(job->GetNotifyFlags(&flags), S_OK);
        EXPECT_EQ(flags, static_cast<ULONG>(BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR))
            << "a new job's flags";
        EXPECT_EQ(job->SetNotifyFlags(c.flags), S_OK);
        EXPECT_EQ(job->SetNotifyInterface(&waiter), S_OK);
        EXPECT_EQ(job->Resume(), S_OK);

        ASSERT_TRUE(waiter.Wait(30000)) << c.path << ": the callback was not told";
        const auto ended = waiter.Ended();
        EXPECT_EQ(ended.event, c.event) << c.path;
        EXPECT_EQ(ended.state, c.event) << c.path << ": the job the callback was given";
        EXPECT_EQ(ended.context, c.context) << c.path;
        EXPECT_EQ(ended.code, c.code) << c.path;
        if (c.event == BG_JOB_STATE_TRANSFERRED) {
            EXPECT_EQ(job->Complete(), S_OK);
            EXPECT_EQ(ReadWholeFile(files_ / "w.bin"), body);
        } else {
            EXPECT_EQ(job->Cancel(), S_OK);
        }
        // The service lets go of the callback once the job has ended.
        for (int i = 0; i < 200 && waiter.References() > 1; ++i) SleepMilliseconds(50);
        EXPECT_EQ(waiter.References(), 1u) << c.path;
        EXPECT_EQ(waiter.Endings(), 1) << c.path << ": told more than once";
        // The job was queued, connected and so on on its way.
        EXPECT_EQ(waiter.Modifications() > 0, (c.flags & BG_NOTIFY_JOB_MODIFICATION) != 0)
            << c.path;
        job->Release();
    }
}

TEST_F(TransferServiceTest, ACallbackTakesThePlaceOfTheCommandLineUnlessItFails) {
    server_.Serve("/told.bin", {RandomBody(4096, 43)});
    const fs::path log = folder_ / "notify.log";
    setenv("KESTROW_NOTIFY_LOG", log.c_str(), 1);
    for (const HRESULT answer : {S_OK, E_FAIL}) {
        fs::remove(log);
        Waiter waiter(answer);
        const GUID id = service_->MakeJob(Wide("told"), Url("/told.bin"), Local("t.bin"), false);
        const std::string program = KESTROW_NOTIFY_RECORDER;
        EXPECT_EQ(SetNotifyCmdLine(*service_, id, Wide(program), Wide("\"" + program + "\"")),
                  S_OK);
        IBackgroundCopyJob* job = service_->Job(id);
        ASSERT_NE(job, nullptr);
        EXPECT_EQ(job->SetNotifyInterface(&waiter), S_OK);
        EXPECT_EQ(job->Resume(), S_OK);
        ASSERT_TRUE(waiter.Wait(30000)) << answer;
        ASSERT_TRUE(ServiceAtRest(folder_));
        if (answer == S_OK) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_FALSE(fs::exists(log)) << "the command line ran beside the callback";
        } else {
            // A callback that fails gives way to the command line, once, and is
            // not told again.
            EXPECT_TRUE(WaitForLines(log, 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            EXPECT_EQ(Lines(log).size(), 2u);
            EXPECT_EQ(waiter.Endings(), 1);
        }
        EXPECT_EQ(job->SetNotifyInterface(nullptr), S_OK);
        EXPECT_EQ(job->Cancel(), S_OK);
        job->Release();
    }
    unsetenv("KESTROW_NOTIFY_LOG");
}

TEST_F(TransferServiceTest, ACallbackRegisteredAfterTheJobEndedIsToldAtOnce) {
    server_.Serve("/early.bin", {RandomBody(4096, 42)});
    const GUID id =
        service_->MakeJob(Wide("Kestrow early"), Url("/early.bin"), Local("e.bin"), true);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED}), BG_JOB_STATE_TRANSFERRED);
    IBackgroundCopyJob* job = service_->Job(id);
    ASSERT_NE(job, nullptr);
    Waiter waiter;
    EXPECT_EQ(job->SetNotifyInterface(&waiter), S_OK);
    EXPECT_TRUE(waiter.Wait(30000));
    EXPECT_EQ(waiter.Ended().event, BG_JOB_STATE_TRANSFERRED);
    EXPECT_EQ(job->SetNotifyInterface(nullptr), S_OK);
    EXPECT_EQ(job->Cancel(), S_OK);
    EXPECT_EQ(job->SetNotifyInterface(&waiter), BG_E_INVALID_STATE);
    EXPECT_EQ(job->SetNotifyFlags(BG_NOTIFY_JOB_ERROR), BG_E_INVALID_STATE);
    job->Release();
}

TEST_F(TransferServiceTest, RecordsCallsOnlyWhenATestAsks) {
    const GUID id = service_->MakeJob(Wide("recorded"), Url("/x.bin"), Local("x.bin"), false);
    IBackgroundCopyJob* job = service_->Job(id);
    ASSERT_NE(job, nullptr);
    // A failure counts its own calls, recorded or not.
    Transfers().failures = {{TransferCall::kGetState, E_FAIL, 2}};
    BG_JOB_STATE state;
    std::vector<HRESULT> results;
    for (int i = 0; i < 3; ++i) results.push_back(job->GetState(&state));
    EXPECT_EQ(results, (std::vector<HRESULT>{S_OK, S_OK, E_FAIL}));
    EXPECT_EQ(Transfers().calls, std::vector<TransferCall>()) << "calls kept for nobody";

    Transfers().failures.clear();
    Transfers().recordsCalls = true;
    EXPECT_EQ(job->GetState(&state), S_OK);
    EXPECT_EQ(Transfers().calls, std::vector<TransferCall>{TransferCall::kGetState});
    job->Release();
}

TEST_F(TransferServiceTest, AResumeThatCannotStartTheWorkerLeavesTheJobAsItWas) {
    server_.Serve("/resumed.bin", {"resumed"});
    const GUID failed =
        service_->MakeJob(Wide("failed"), Url("/missing.bin"), Local("f.bin"), true);
    ASSERT_EQ(service_->WaitForState(failed, {BG_JOB_STATE_ERROR}), BG_JOB_STATE_ERROR);
    const auto error = JobError(*service_, failed);
    ASSERT_TRUE(ServiceAtRest(folder_)) << "the worker did not end";
    const GUID suspended =
        service_->MakeJob(Wide("suspended"), Url("/resumed.bin"), Local("s.bin"), false);

    const std::string worker =
        std::getenv("KESTROW_TRANSFER_WORKER") ? std::getenv("KESTROW_TRANSFER_WORKER") : "";
    setenv("KESTROW_TRANSFER_WORKER", (folder_ / "no-such-worker").c_str(), 1);
    for (const auto& [id, was] :
         {std::pair{suspended, BG_JOB_STATE_SUSPENDED}, {failed, BG_JOB_STATE_ERROR}}) {
        EXPECT_TRUE(FAILED(service_->Resume(id))) << was;
        BG_JOB_STATE state{};
        EXPECT_EQ(service_->State(id, state), S_OK);
        EXPECT_EQ(state, was) << "the answer and the job disagree";
    }
    EXPECT_EQ(JobError(*service_, failed), error);
    if (worker.empty()) {
        unsetenv("KESTROW_TRANSFER_WORKER");
    } else {
        setenv("KESTROW_TRANSFER_WORKER", worker.c_str(), 1);
    }

    EXPECT_EQ(service_->Resume(suspended), S_OK);
    EXPECT_EQ(service_->WaitForState(suspended, {BG_JOB_STATE_TRANSFERRED}),
              BG_JOB_STATE_TRANSFERRED);
}

struct CleanFailure {
    const char* label;
    std::vector<TransferFailure> failures;
    bool result;
    std::size_t jobsLeft;  // of the two matching jobs
    bool serviceContacted = true;
    const char* codeSet = nullptr;
};

TEST_F(TransferServiceTest, CleanupGivesWhatEachFailingStepLeaves) {
    using C = TransferCall;
    const CleanFailure cases[] = {
        {"nothing fails", {}, true, 0},
        {"name conversion", {}, false, 2, false, "no-such-code-set"},
        {"no service class", {{C::kCreateManager, REGDB_E_CLASSNOTREG}}, false, 2},
        {"EnumJobs", {{C::kEnumJobs, E_FAIL}}, false, 2},
        {"GetCount", {{C::kGetCount, E_FAIL}}, false, 2},
        {"Next after the first job", {{C::kNext, E_FAIL, 1}}, true, 1},
        {"GetDisplayName", {{C::kGetDisplayName, E_OUTOFMEMORY}}, false, 2},
        {"GetState", {{C::kGetState, E_FAIL}}, false, 2},
        {"Cancel", {{C::kCancel, E_FAIL}}, true, 2},
    };
    server_.Serve("/clean.bin", {"clean"});
    int number = 0;
    for (const auto& c : cases) {
        const WideString name = Wide("cleanup ") + Wide(std::to_string(++number));
        service_->MakeJob(name, Url("/clean.bin"), Local("a.bin"), false);
        service_->MakeJob(name, Url("/clean.bin"), Local("b.bin"), false);
        Transfers().failures = c.failures;
        Transfers().recordsCalls = true;
        Transfers().calls.clear();
        if (c.codeSet) Simulation::SetCodeSet(c.codeSet);
        const int objects = Simulation::LiveTransferObjects();

        EXPECT_EQ(Locale::CleanBitsJob(name), c.result) << c.label;

        Simulation::ResetCodeSet();
        EXPECT_EQ(Transfers().calls.empty(), !c.serviceContacted) << c.label;
        EXPECT_EQ(Simulation::LiveTransferObjects(), objects) << c.label << ": a reference kept";
        ExpectApartmentBalanced();
        Transfers().failures.clear();
        EXPECT_EQ(service_->JobsNamed(name).size(), c.jobsLeft) << c.label;
        service_->CancelAllBut({});
    }
}

TEST_F(TransferServiceTest, CleanupCancelsJobsInEveryStateAndRemovesTheirFiles) {
    const std::string body = RandomBody(1 << 18, 4);
    server_.Serve("/whole.bin", {body});
    Resource held{body};
    held.holdAfter = 4096;
    server_.Serve("/held.bin", held);
    const WideString refused =
        Wide("http://127.0.0.1:") + Wide(std::to_string(ClosedPort())) + Wide("/none");

    struct Make {
        const char* path;  // "" for the refused port
        bool resume;
        BG_JOB_STATE state;
    };
    const std::pair<const char*, std::vector<Make>> cases[] = {
        {"queued", {{"/whole.bin", true, BG_JOB_STATE_QUEUED}}},
        {"suspended", {{"/whole.bin", false, BG_JOB_STATE_SUSPENDED}}},
        {"transferring", {{"/held.bin", true, BG_JOB_STATE_TRANSFERRING}}},
        {"transferred", {{"/whole.bin", true, BG_JOB_STATE_TRANSFERRED}}},
        {"error", {{"/missing.bin", true, BG_JOB_STATE_ERROR}}},
        {"transient error", {{"", true, BG_JOB_STATE_TRANSIENT_ERROR}}},
        {"error and suspended",
         {{"/missing.bin", true, BG_JOB_STATE_ERROR},
          {"/whole.bin", false, BG_JOB_STATE_SUSPENDED}}},
    };
    int file = 0;
    for (const auto& [label, makes] : cases) {
        const WideString name = Wide("every state ") + Wide(label);
        bool expected = false;
        for (const auto& make : makes) {
            Transfers().startsWorker = make.state != BG_JOB_STATE_QUEUED;
            const WideString url = *make.path ? Url(make.path) : refused;
            const GUID id = service_->MakeJob(
                name, url, Local("state" + std::to_string(++file) + ".bin"), make.resume);
            ASSERT_EQ(service_->WaitForState(id, {make.state}), make.state) << label;
            expected = expected || make.state != BG_JOB_STATE_ERROR;
        }
        if (std::string(label) == "transferring" || std::string(label) == "transferred") {
            EXPECT_EQ(TemporaryFiles().size(), 1u) << label;
        }

        EXPECT_EQ(Locale::CleanBitsJob(name), expected) << label;

        EXPECT_TRUE(service_->JobsNamed(name).empty()) << label;
        for (int i = 0; i < 100 && !TemporaryFiles().empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        EXPECT_EQ(FilesIn(files_), std::vector<std::string>()) << label;
        EXPECT_FALSE(Locale::CleanBitsJob(name)) << label << ": nothing is left to cancel";
    }
    server_.Release();
}

TEST_F(TransferServiceTest, CleanupFindsNamesOfThreeByteCharacters) {
    // Two bytes per UTF-16 unit are too few for these in UTF-8.
    Simulation::SetCodeSet("UTF-8");
    for (const char* name : {"東京", "東", "日本語の更新", "Setup 東京"}) {
        const WideString wide = FromUtf8(name);
        service_->MakeJob(wide, Url("/x.bin"), Local("x.bin"), false);
        EXPECT_TRUE(Locale::CleanBitsJob(wide)) << name;
        EXPECT_TRUE(service_->JobsNamed(wide).empty()) << name;
    }
}

TEST_F(TransferServiceTest, RunsTheNotifyProgramOnceWithTheParameterText) {
    server_.Serve("/notify.bin", {RandomBody(8192, 5)});
    const fs::path log = folder_ / "notify.log";
    setenv("KESTROW_NOTIFY_LOG", log.c_str(), 1);
    const std::string program = KESTROW_NOTIFY_RECORDER;
    for (const char* path : {"/notify.bin", "/missing.bin"}) {
        fs::remove(log);
        const WideString name = Wide("notify ") + Wide(path);
        ManagedLocale().StartBitsJob(String(Url(path)), String(Local("notify.bin")),
                                     String(Wide(program)), String(name), String());
        const auto jobs = service_->JobsNamed(name);
        ASSERT_EQ(jobs.size(), 1u);
        service_->WaitForState(jobs[0].id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR});

        ASSERT_TRUE(WaitForLines(log, 2)) << path;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // The parameter text "PROGRAM"   split by Windows' rules: the
        // program alone.
        EXPECT_EQ(Lines(log), (std::vector<std::string>{"[" + program + "]", "end"})) << path;
        EXPECT_EQ(Locale::CleanBitsJob(name), std::string(path) == "/notify.bin");
    }
    unsetenv("KESTROW_NOTIFY_LOG");
}

TEST_F(TransferServiceTest, RunsNoNotifyProgramWhoseNameTheCodeSetCannotHold) {
    server_.Serve("/lossy.bin", {"lossy"});
    const fs::path log = folder_ / "notify.log";
    setenv("KESTROW_NOTIFY_LOG", log.c_str(), 1);
    // A lone surrogate becomes U+FFFD in UTF-8 and '?' in other code sets:
    // the recorder lies under both names.
    for (const char* lossy : {"\xEF\xBF\xBD", "?"}) {
        fs::copy_file(KESTROW_NOTIFY_RECORDER, folder_ / lossy);
    }
    const WideString program = PlatformPath(folder_) + Wide("/") + WideString(1, u'\xD800');
    const GUID id = service_->MakeJob(Wide("lossy"), Url("/lossy.bin"), Local("lossy.bin"), false);
    EXPECT_EQ(SetNotifyCmdLine(*service_, id, program, Wide("")), S_OK);
    EXPECT_EQ(service_->Resume(id), S_OK);

    EXPECT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED}), BG_JOB_STATE_TRANSFERRED);
    EXPECT_TRUE(ServiceAtRest(folder_)) << "the worker did not end";
    EXPECT_FALSE(fs::exists(log)) << "a program of another name ran";
    unsetenv("KESTROW_NOTIFY_LOG");
}

TEST_F(TransferServiceTest, TheNotifyProgramHoldsNoDescriptorOfTheWorker) {
    server_.Serve("/descriptors.bin", {"descriptors"});
    const fs::path log = folder_ / "descriptors.log";
    const GUID id =
        service_->MakeJob(Wide("descriptors"), Url("/descriptors.bin"), Local("d.bin"), false);
    EXPECT_EQ(SetNotifyCmdLine(*service_, id, Wide("/bin/sh"),
                               Wide("sh -c \"ls -l /proc/self/fd/ > " + log.string() + "\"")),
              S_OK);
    EXPECT_EQ(service_->Resume(id), S_OK);
    EXPECT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED}), BG_JOB_STATE_TRANSFERRED);
    EXPECT_TRUE(ServiceAtRest(folder_)) << "the worker did not end";
    // The worker does not wait for its notify program, which may still run:
    // the listing has a line for the total and one for each of the
    // descriptors 0 to 3 at least.
    ASSERT_TRUE(WaitForLines(log, 5)) << ReadWholeFile(log);

    // Standard input and error are /dev/null, output the log, and ls holds
    // the folder that it lists; nothing of the worker's follows.
    const std::string listing = ReadWholeFile(log);
    for (const char* worker : {"transfers.sqlite", "worker.lock", ".BIT", "socket:", "pipe:"}) {
        EXPECT_EQ(listing.find(worker), std::string::npos) << listing;
    }
    EXPECT_NE(listing.find(" 0 -> /dev/null\n"), std::string::npos) << listing;
    EXPECT_NE(listing.find(" 2 -> /dev/null\n"), std::string::npos) << listing;
}

TEST_F(TransferServiceTest, ResumesAPartialDownloadWhereTheServerAllows) {
    const std::string body = RandomBody(200000, 6);
    Resource cut{body};
    cut.cutAfter = 50000;
    server_.Serve("/cut.bin", cut);
    const GUID id = service_->MakeJob(Wide("partial"), Url("/cut.bin"), Local("cut.bin"), true);

    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR}),
              BG_JOB_STATE_TRANSIENT_ERROR);
    EXPECT_EQ(service_->Progress(id).BytesTransferred, 50000u);
    EXPECT_EQ(JobError(*service_, id).first, BG_ERROR_CONTEXT_GENERAL_TRANSPORT);
    ASSERT_EQ(service_->Resume(id), S_OK);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED}), BG_JOB_STATE_TRANSFERRED);

    EXPECT_EQ(server_.Requests("/cut.bin"), (std::vector<std::string>{"", "bytes=50000-"}));
    const BG_JOB_PROGRESS progress = service_->Progress(id);
    EXPECT_EQ(progress.BytesTotal, body.size());
    EXPECT_EQ(progress.BytesTransferred, body.size());
    ASSERT_EQ(service_->Complete(id), S_OK);
    EXPECT_EQ(ReadWholeFile(files_ / "cut.bin"), body);
    EXPECT_EQ(FilesIn(files_), std::vector<std::string>{"cut.bin"});
}

TEST_F(TransferServiceTest, StartsAgainWhenTheServerSendsTheWholeFile) {
    const std::string body = RandomBody(120000, 7);
    Resource cut{body};
    cut.cutAfter = 30000;
    cut.ranges = false;
    server_.Serve("/noranges.bin", cut);
    const GUID id =
        service_->MakeJob(Wide("no ranges"), Url("/noranges.bin"), Local("whole.bin"), true);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR}),
              BG_JOB_STATE_TRANSIENT_ERROR);
    ASSERT_EQ(service_->Resume(id), S_OK);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED}), BG_JOB_STATE_TRANSFERRED);
    ASSERT_EQ(service_->Complete(id), S_OK);
    EXPECT_EQ(ReadWholeFile(files_ / "whole.bin"), body);
}

TEST_F(TransferServiceTest, NeverCountsBytesThatItHasDropped) {
    // Bytes of a version that the server did not name are dropped by the
    // next attempt; the store forgets them before they go, also when that
    // attempt fails before any byte arrives.
    Resource cut{RandomBody(100000, 13)};
    cut.cutAfter = 30000;
    cut.etag = "";
    server_.Serve("/unnamed.bin", cut);
    const GUID id = service_->MakeJob(Wide("unnamed"), Url("/unnamed.bin"), Local("u.bin"), true);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR}),
              BG_JOB_STATE_TRANSIENT_ERROR);
    EXPECT_EQ(service_->Progress(id).BytesTransferred, 30000u);
    server_.Serve("/unnamed.bin", {"", 503});
    ASSERT_EQ(service_->Resume(id), S_OK);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR}),
              BG_JOB_STATE_TRANSIENT_ERROR);
    EXPECT_EQ(service_->Progress(id).BytesTransferred, 0u);
    ASSERT_EQ(TemporaryFiles().size(), 1u);
    EXPECT_EQ(fs::file_size(files_ / TemporaryFiles()[0]), 0u);
}

TEST_F(TransferServiceTest, ContinuesAPartialDownloadOnlyOfTheSameVersion) {
    const std::string before = RandomBody(200000, 11);
    const std::string after = RandomBody(200000, 12);
    const struct {
        const char* label;
        std::string etag;       // of the first response, which is cut after 50000 bytes
        std::string etagAfter;  // of the responses that follow
        bool changes;           // the body differs after the cut
        std::size_t rangeFrom;  // where the server's part starts, whatever was asked
        std::vector<std::string> requests;
    } cases[] = {
        {"no validator", "", "", true, Resource::kNever, {"", ""}},
        {"another ETag", "\"1\"", "\"2\"", true, Resource::kNever, {"", "bytes=50000-"}},
        {"a control character", "\"1\"\x01", "\"1\"\x01", true, Resource::kNever, {"", ""}},
        {"a part that starts elsewhere", "\"1\"", "\"1\"", false, 40000, {"", "bytes=50000-", ""}},
    };
    int number = 0;
    for (const auto& c : cases) {
        const std::string path = "/version" + std::to_string(++number) + ".bin";
        Resource cut{before};
        cut.cutAfter = 50000;
        cut.etag = c.etag;
        server_.Serve(path, cut);
        const GUID id = service_->MakeJob(Wide(c.label), Url(path), Local(path.substr(1)), true);
        ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR}),
                  BG_JOB_STATE_TRANSIENT_ERROR)
            << c.label;
        Resource rest{c.changes ? after : before};
        rest.etag = c.etagAfter;
        rest.rangeFrom = c.rangeFrom;
        server_.Serve(path, rest);

        ASSERT_EQ(service_->Resume(id), S_OK);
        ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
                  BG_JOB_STATE_TRANSFERRED)
            << c.label;
        EXPECT_EQ(server_.Requests(path), c.requests) << c.label;
        ASSERT_EQ(service_->Complete(id), S_OK);
        EXPECT_TRUE(ReadWholeFile(files_ / path.substr(1)) == (c.changes ? after : before))
            << c.label << ": the file is not the server's";
    }
}

TEST_F(TransferServiceTest, AFileAddedWhileTheJobMovesIsTransferredToo) {
    const std::string first = RandomBody(1 << 18, 21);
    const std::string second = RandomBody(5000, 22);
    Resource held{first};
    held.holdAfter = 4096;
    held.restAfterRelease = true;
    server_.Serve("/first.bin", held);
    server_.Serve("/second.bin", {second});
    const GUID id = service_->MakeJob(Wide("two files"), Url("/first.bin"), Local("1.bin"), true);
    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRING}), BG_JOB_STATE_TRANSFERRING);
    IBackgroundCopyJob* job = service_->Job(id);
    ASSERT_NE(job, nullptr);
    EXPECT_EQ(job->AddFile(Url("/second.bin").c_str(), Local("2.bin").c_str()), S_OK);
    job->Release();
    server_.Release();

    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
              BG_JOB_STATE_TRANSFERRED);
    EXPECT_EQ(service_->Progress(id).FilesTransferred, 2u);
    EXPECT_EQ(service_->Complete(id), S_OK);
    EXPECT_TRUE(ReadWholeFile(files_ / "1.bin") == first);
    EXPECT_TRUE(ReadWholeFile(files_ / "2.bin") == second);
}

TEST_F(TransferServiceTest, AProcessThatOpensTheServiceReplacesAKilledWorker) {
    const std::string body = RandomBody(1 << 20, 31);
    constexpr std::size_t kHeld = 65536;
    // Only opening the service starts the new worker: the job's state is
    // read below through GetJob, which starts none.
    const std::pair<const char*, std::function<void()>> openings[] = {
        {"a new manager", [] { EXPECT_EQ(Service().Created(), S_OK); }},
        {"EnumJobs", [&] { service_->Jobs(); }},
    };
    int number = 0;
    for (const auto& [label, open] : openings) {
        const std::string path = "/killed" + std::to_string(++number) + ".bin";
        Resource held{body};
        held.holdAfter = kHeld;
        server_.Serve(path, held);
        const GUID id = service_->MakeJob(Wide(label), Url(path), Local(path.substr(1)), true);
        for (int i = 0; i < 600 && service_->Progress(id).BytesTransferred < kHeld; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(service_->Progress(id).BytesTransferred, kHeld) << label;
        const pid_t worker = RunningWorker(folder_);
        ASSERT_GT(worker, 0) << label;
        ASSERT_EQ(kill(worker, SIGKILL), 0) << label;
        ASSERT_TRUE(ServiceAtRest(folder_)) << label << ": the killed worker kept its lock";
        BG_JOB_STATE state{};
        EXPECT_EQ(service_->State(id, state), S_OK);
        EXPECT_EQ(state, BG_JOB_STATE_TRANSFERRING) << label;
        server_.Serve(path, {body});
        server_.Release();

        open();

        EXPECT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
                  BG_JOB_STATE_TRANSFERRED)
            << label;
        EXPECT_EQ(server_.Requests(path),
                  (std::vector<std::string>{"", "bytes=" + std::to_string(kHeld) + "-"}))
            << label;
        ASSERT_EQ(service_->Complete(id), S_OK) << label;
        EXPECT_TRUE(ReadWholeFile(files_ / path.substr(1)) == body) << label;
    }
}

TEST_F(TransferServiceTest, TransientErrorsBecomeAnErrorAfterTheNoProgressTimeout) {
    const WideString refused =
        Wide("http://127.0.0.1:") + Wide(std::to_string(ClosedPort())) + Wide("/none");
    const fs::path log = folder_ / "notify.log";
    setenv("KESTROW_NOTIFY_LOG", log.c_str(), 1);
    for (const ULONG timeout : {0u, 1u}) {
        fs::remove(log);
        const WideString name = Wide("stalled ") + Wide(std::to_string(timeout));
        const GUID id = service_->MakeJob(name, refused, Local("stalled.bin"), false);
        IBackgroundCopyJob* job = service_->Job(id);
        ASSERT_NE(job, nullptr);
        IBackgroundCopyJob2* job2 = nullptr;
        ASSERT_EQ(job->QueryInterface(IID_IBackgroundCopyJob2, reinterpret_cast<void**>(&job2)),
                  S_OK);
        const WideString program = Wide(KESTROW_NOTIFY_RECORDER);
        EXPECT_EQ(job2->SetNotifyCmdLine(program.c_str(), nullptr), S_OK);
        job2->Release();
        EXPECT_EQ(job->SetNoProgressTimeout(timeout), S_OK);
        EXPECT_EQ(job->Resume(), S_OK);
        job->Release();

        if (timeout > 0) {
            EXPECT_EQ(
                service_->WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR, BG_JOB_STATE_ERROR}),
                BG_JOB_STATE_TRANSIENT_ERROR);
        }
        EXPECT_EQ(service_->WaitForState(id, {BG_JOB_STATE_ERROR}), BG_JOB_STATE_ERROR) << timeout;
        EXPECT_EQ(JobError(*service_, id),
                  std::make_pair(BG_ERROR_CONTEXT_GENERAL_TRANSPORT,
                                 HRESULT_FROM_WIN32(ERROR_INTERNET_CANNOT_CONNECT)));
        EXPECT_TRUE(WaitForLines(log, 2)) << "an error is notified";
    }
    unsetenv("KESTROW_NOTIFY_LOG");
}

TEST_F(TransferServiceTest, ReportsTheErrorsOfAFailedDownload) {
    server_.Serve("/gone.bin", {"", 410});
    server_.Serve("/busy.bin", {"", 503});
    // Answers that carry no file: no content, a redirection to nowhere.
    server_.Serve("/empty.bin", {"", 204});
    server_.Serve("/nowhere.bin", {"", 301});
    const struct {
        WideString url;
        BG_JOB_STATE state;
        BG_ERROR_CONTEXT context;
        HRESULT code;
    } cases[] = {
        {Url("/missing.bin"), BG_JOB_STATE_ERROR, BG_ERROR_CONTEXT_REMOTE_FILE,
         BG_E_HTTP_ERROR(404)},
        {Url("/gone.bin"), BG_JOB_STATE_ERROR, BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_HTTP_ERROR(410)},
        {Url("/busy.bin"), BG_JOB_STATE_TRANSIENT_ERROR, BG_ERROR_CONTEXT_REMOTE_FILE,
         BG_E_HTTP_ERROR(503)},
        {Url("/empty.bin"), BG_JOB_STATE_ERROR, BG_ERROR_CONTEXT_REMOTE_FILE, BG_E_HTTP_ERROR(204)},
        {Url("/nowhere.bin"), BG_JOB_STATE_ERROR, BG_ERROR_CONTEXT_REMOTE_FILE,
         BG_E_HTTP_ERROR(301)},
        {PlatformPath(folder_ / "no such file").insert(0, Wide("file://")), BG_JOB_STATE_ERROR,
         BG_ERROR_CONTEXT_REMOTE_FILE, HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND)},
    };
    for (const auto& c : cases) {
        const GUID id = service_->MakeJob(Wide("failing"), c.url, Local("failing.bin"), true);
        EXPECT_EQ(service_->WaitForState(id, {c.state}), c.state) << Utf8(c.url);
        EXPECT_EQ(JobError(*service_, id), std::make_pair(c.context, c.code)) << Utf8(c.url);
        EXPECT_EQ(service_->Cancel(id), S_OK);
    }
}

TEST_F(TransferServiceTest, AFullDiskIsATransientErrorAndTheJobCanStillBeCancelled) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to mount a small file system";
    const std::string body = RandomBody(8 << 20, 32);
    server_.Serve("/large.bin", {body});
    // The jobs' database on the full disk too (as it is when both are in
    // the user's home), or elsewhere.
    for (const bool jobsOnTheDisk : {true, false}) {
        const std::string label = jobsOnTheDisk ? "jobs on the full disk" : "jobs elsewhere";
        const fs::path disk = folder_ / (jobsOnTheDisk ? "disk-with-jobs" : "disk");
        const SmallDisk small(disk, "2m");
        if (!small.Mounted()) GTEST_SKIP() << "a tmpfs cannot be mounted here: " << small.Error();
        fs::create_directories(disk / "files");
        std::optional<Service> onTheDisk;
        if (jobsOnTheDisk) {
            UseOwnService(disk);
            onTheDisk.emplace();
            ASSERT_EQ(onTheDisk->Created(), S_OK);
        }
        const Service& service = jobsOnTheDisk ? *onTheDisk : *service_;
        const std::size_t requests = server_.Requests("/large.bin").size();
        const GUID id = service.MakeJob(Wide(label), Url("/large.bin"),
                                        PlatformPath(disk / "files" / "large.bin"), true);

        EXPECT_EQ(service.WaitForState(id, {BG_JOB_STATE_TRANSIENT_ERROR, BG_JOB_STATE_ERROR}),
                  BG_JOB_STATE_TRANSIENT_ERROR)
            << label;
        EXPECT_EQ(JobError(service, id),
                  std::make_pair(BG_ERROR_CONTEXT_LOCAL_FILE, HRESULT_FROM_WIN32(ERROR_DISK_FULL)))
            << label;
        // What is left on the disk is what a later attempt goes on from.
        std::uintmax_t kept = 0;
        for (const auto& name : TemporaryFilesIn(disk / "files")) {
            kept += fs::file_size(disk / "files" / name);
        }
        EXPECT_EQ(kept, service.Progress(id).BytesTransferred) << label;
        // The next attempt waits for the job's retry delay.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        EXPECT_EQ(server_.Requests("/large.bin").size(), requests + 1) << label;

        // Something else fills the disk: the job is cancelled all the same,
        // and its temporary file goes.
        small.Fill();
        EXPECT_TRUE(Locale::CleanBitsJob(Wide(label))) << label;
        EXPECT_TRUE(service.JobsNamed(Wide(label)).empty()) << label;
        EXPECT_EQ(TemporaryFilesIn(disk / "files"), std::vector<std::string>()) << label;
        fs::remove(disk / "filler");
        onTheDisk.reset();
        EXPECT_TRUE(ServiceAtRest(jobsOnTheDisk ? disk : folder_)) << label;
        UseOwnService(folder_);
    }
}

TEST_F(TransferServiceTest, FollowsRedirectionsOnlyToTheWeb) {
    const std::string body = RandomBody(5000, 15);
    std::ofstream(folder_ / "local.bin", std::ios::binary) << body;
    server_.Serve("/moved.bin", {body});
    const struct {
        const char* path;
        std::string location;
        BG_JOB_STATE state;
    } cases[] = {
        {"/to-web.bin", server_.Url("/moved.bin"), BG_JOB_STATE_TRANSFERRED},
        // A server must not make the worker read the user's own files.
        {"/to-file.bin", "file://" + (folder_ / "local.bin").string(), BG_JOB_STATE_ERROR},
        {"/to-ftp.bin", "ftp://127.0.0.1/local.bin", BG_JOB_STATE_ERROR},
    };
    for (const auto& c : cases) {
        Resource redirection;
        redirection.location = c.location;
        server_.Serve(c.path, redirection);
        const GUID id =
            service_->MakeJob(Wide("redirected"), Url(c.path), Local("moved.bin"), true);
        ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
                  c.state)
            << c.path;
        if (c.state == BG_JOB_STATE_TRANSFERRED) {
            ASSERT_EQ(service_->Complete(id), S_OK);
            EXPECT_EQ(ReadWholeFile(files_ / "moved.bin"), body);
        } else {
            EXPECT_EQ(JobError(*service_, id),
                      std::make_pair(BG_ERROR_CONTEXT_REMOTE_FILE,
                                     HRESULT_FROM_WIN32(ERROR_WINHTTP_REDIRECT_FAILED)))
                << c.path;
            EXPECT_EQ(service_->Cancel(id), S_OK);
        }
    }
}

TEST_F(TransferServiceTest, DownloadsLocalFilesToo) {
    const std::string body = RandomBody(70000, 8);
    // A name that a URL's path cannot hold as it is.
    const fs::path source = folder_ / "source #1 100%?.bin";
    std::ofstream(source, std::ios::binary) << body;
    ASSERT_EQ(setenv("KESTROW_DRIVE_S", folder_.c_str(), 1), 0);
    // By a file URL, and by a local path, which Windows' service copies too.
    const struct {
        const char* name;
        WideString remote;
    } cases[] = {
        {"url", Wide("file://") + PlatformPath(folder_ / "source.bin")},
        {"path", PlatformPath(source)},
        {"drive path", Wide("S:\\source #1 100%?.bin")},
    };
    fs::copy_file(source, folder_ / "source.bin");
    for (const auto& c : cases) {
        const GUID id = service_->MakeJob(Wide(c.name), c.remote, Local("copy.bin"), true);
        ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
                  BG_JOB_STATE_TRANSFERRED)
            << c.name;
        ASSERT_EQ(service_->Complete(id), S_OK) << c.name;
        EXPECT_TRUE(ReadWholeFile(files_ / "copy.bin") == body) << c.name;
        fs::remove(files_ / "copy.bin");
    }
    unsetenv("KESTROW_DRIVE_S");
}

// The system's clock as a job's times give it: 100 ns since 1601.
unsigned long long WindowsNow() {
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
            std::chrono::system_clock::now().time_since_epoch());
    return static_cast<unsigned long long>(since1970.count()) + 11644473600ULL * 10000000ULL;
}

unsigned long long Ticks(const FILETIME& time) {
    return static_cast<unsigned long long>(time.dwHighDateTime) << 32 | time.dwLowDateTime;
}

// The job's times, and what GetTimes answered.
std::pair<BG_JOB_TIMES, HRESULT> TimesOf(const Service& service, const GUID& id,
                                         bool nullPointer = false) {
    std::pair<BG_JOB_TIMES, HRESULT> answer{BG_JOB_TIMES{}, BG_E_NOT_FOUND};
    IBackgroundCopyJob* job = service.Job(id);
    if (job == nullptr) return answer;
    answer.second = job->GetTimes(nullPointer ? nullptr : &answer.first);
    job->Release();
    return answer;
}

TEST_F(TransferServiceTest, AJobsTimesAreThoseOfItsMakingItsLastChangeAndItsTransfer) {
    constexpr unsigned long long kMillisecond = 10000;
    std::ofstream(folder_ / "source.bin", std::ios::binary) << "source";
    const WideString source = Wide("file://") + PlatformPath(folder_ / "source.bin");
    const unsigned long long before = WindowsNow() / kMillisecond * kMillisecond;
    const GUID first = service_->MakeJob(Wide("timed"), source, Local("first.bin"), false);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const GUID second = service_->MakeJob(Wide("timed"), source, Local("second.bin"), true);
    ASSERT_EQ(service_->WaitForState(second, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
              BG_JOB_STATE_TRANSFERRED);
    const unsigned long long after = WindowsNow();

    const auto [suspended, suspendedAnswer] = TimesOf(*service_, first);
    const auto [transferred, transferredAnswer] = TimesOf(*service_, second);
    ASSERT_EQ(suspendedAnswer, S_OK);
    ASSERT_EQ(transferredAnswer, S_OK);
    EXPECT_LE(before, Ticks(suspended.CreationTime));
    EXPECT_LT(Ticks(suspended.CreationTime), Ticks(transferred.CreationTime));
    EXPECT_EQ(Ticks(suspended.TransferCompletionTime), 0u);
    EXPECT_LE(Ticks(transferred.CreationTime), Ticks(transferred.TransferCompletionTime));
    EXPECT_EQ(Ticks(transferred.ModificationTime), Ticks(transferred.TransferCompletionTime));
    EXPECT_LE(Ticks(transferred.TransferCompletionTime), after);
    // A null pointer is the caller's fault, as on Windows.
    EXPECT_EQ(TimesOf(*service_, first, true).second, E_POINTER);
}

TEST_F(TransferServiceTest, ReadsOnlyRegularLocalFilesThroughLinksOfTheUserOrRoot) {
    const std::string body = RandomBody(30000, 23);
    const fs::path source = folder_ / "source.bin";
    std::ofstream(source, std::ios::binary) << body;
    ASSERT_EQ(mkfifo((folder_ / "fifo").c_str(), 0600), 0);
    fs::create_symlink(source, folder_ / "ours");
    const struct Case {
        const char* label;
        fs::path path;
        bool copied;
    } ours[] = {
        // First: a FIFO would hold the worker from every job after it.
        {"a FIFO", folder_ / "fifo", false},
        {"a device", "/dev/zero", false},
        {"a link of ours", folder_ / "ours", true},
    };
    std::vector<Case> cases(std::begin(ours), std::end(ours));
    if (geteuid() == 0) {
        // Links that another user made, to the file and to its folder (only
        // root can make them another user's).
        fs::create_symlink(source, folder_ / "planted");
        fs::create_directory_symlink(folder_, folder_ / "shared");
        for (const char* link : {"planted", "shared"}) {
            ASSERT_EQ(lchown((folder_ / link).c_str(), kOtherUser, kOtherUser), 0);
        }
        cases.push_back({"a link of another user", folder_ / "planted", false});
        cases.push_back(
            {"a folder link of another user", folder_ / "shared" / "source.bin", false});
    }
    for (const auto& c : cases) {
        const WideString url = Wide("file://") + PlatformPath(c.path);
        const GUID id = service_->MakeJob(Wide(c.label), url, Local("copy.bin"), true);
        const BG_JOB_STATE wanted = c.copied ? BG_JOB_STATE_TRANSFERRED : BG_JOB_STATE_ERROR;
        EXPECT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR},
                                         std::chrono::seconds(10)),
                  wanted)
            << c.label;
        if (c.copied) {
            EXPECT_EQ(service_->Complete(id), S_OK) << c.label;
            EXPECT_TRUE(ReadWholeFile(files_ / "copy.bin") == body) << c.label;
            fs::remove(files_ / "copy.bin");
        } else {
            EXPECT_EQ(JobError(*service_, id),
                      std::make_pair(BG_ERROR_CONTEXT_REMOTE_FILE, E_ACCESSDENIED))
                << c.label;
            EXPECT_EQ(service_->Cancel(id), S_OK) << c.label;
        }
    }
}

TEST_F(TransferServiceTest, NeverWritesALocalFileBelowALinkOfAnotherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    // In a sticky shared folder, another user's link to the victim's folder.
    const fs::path shared = folder_ / "shared", victim = folder_ / "victim";
    fs::create_directories(shared);
    fs::create_directories(victim);
    chmod(shared.c_str(), 01777);
    std::ofstream(victim / "precious") << "keep";
    const auto plant = [&](const fs::path& link) {
        fs::create_directory_symlink(victim, link);
        ASSERT_EQ(lchown(link.c_str(), kOtherUser, kOtherUser), 0);
    };
    server_.Serve("/x.bin", {RandomBody(5000, 31)});

    // Planted before the file is added: the service refuses the name.
    plant(shared / "dirlink");
    IBackgroundCopyJob* job = nullptr;
    GUID id;
    ASSERT_EQ((*service_)->CreateJob(Wide("planted").c_str(), BG_JOB_TYPE_DOWNLOAD, &id, &job),
              S_OK);
    EXPECT_EQ(
        job->AddFile(Url("/x.bin").c_str(), PlatformPath(shared / "dirlink" / "precious").c_str()),
        E_ACCESSDENIED);
    EXPECT_EQ(job->Cancel(), S_OK);
    job->Release();

    // Planted once the file is added, in the place of a folder: the job
    // fails on its local file.
    fs::create_directories(shared / "later");
    const GUID later = service_->MakeJob(Wide("planted later"), Url("/x.bin"),
                                         PlatformPath(shared / "later" / "precious"), false);
    fs::remove(shared / "later");
    plant(shared / "later");
    ASSERT_EQ(service_->Resume(later), S_OK);
    EXPECT_EQ(service_->WaitForState(later, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
              BG_JOB_STATE_ERROR);
    EXPECT_EQ(JobError(*service_, later),
              std::make_pair(BG_ERROR_CONTEXT_LOCAL_FILE, E_ACCESSDENIED));
    EXPECT_EQ(service_->Cancel(later), S_OK);

    EXPECT_EQ(FilesIn(victim), std::vector<std::string>{"precious"});
    EXPECT_EQ(ReadWholeFile(victim / "precious"), "keep");
}

TEST_F(TransferServiceTest, RefusesFilesThatNoDownloadCanHave) {
    IBackgroundCopyJob* job = nullptr;
    GUID id;
    ASSERT_EQ((*service_)->CreateJob(Wide("refused").c_str(), BG_JOB_TYPE_DOWNLOAD, &id, &job),
              S_OK);
    const WideString good = Url("/x.bin");
    const WideString loneSurrogate = PlatformPath(files_) + Wide("/") + WideString(1, u'\xD800');
    const struct {
        WideString remote;
        WideString local;
        HRESULT result;
        const char* codeSet = nullptr;
    } cases[] = {
        {Wide("ftp://127.0.0.1/x.bin"), Local("x.bin"), E_INVALIDARG},
        {Wide("\\\\server\\share\\x.bin"), Local("x.bin"), E_INVALIDARG},
        {good + Wide("\r\nX-Injected: 1"), Local("x.bin"), E_INVALIDARG},
        {good, Wide("relative\\x.bin"), E_INVALIDARG},
        {good, PlatformPath(folder_ / "no-such-folder" / "x.bin"),
         HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {good, PlatformPath(files_), E_INVALIDARG},
        // Local names that the code set cannot hold, whose narrow form
        // would name another file.
        {good, Local("\xE6\x9D\xB1.bin"), E_INVALIDARG, "ISO-8859-1"},
        {good, loneSurrogate, E_INVALIDARG, "UTF-8"},
        {good, Local("\xE6\x9D\xB1.bin"), S_OK, "UTF-8"},
        {good, Local("x.bin"), S_OK},
    };
    for (const auto& c : cases) {
        if (c.codeSet) Simulation::SetCodeSet(c.codeSet);
        EXPECT_EQ(job->AddFile(c.remote.c_str(), c.local.c_str()), c.result)
            << Utf8(c.remote) << " " << Utf8(c.local) << " " << (c.codeSet ? c.codeSet : "");
        Simulation::ResetCodeSet();
    }
    EXPECT_EQ(job->Cancel(), S_OK);
    EXPECT_EQ(job->Cancel(), BG_E_INVALID_STATE);
    BG_JOB_STATE state;
    EXPECT_EQ(job->GetState(&state), S_OK);
    EXPECT_EQ(state, BG_JOB_STATE_CANCELLED);
    job->Release();
}

TEST_F(TransferServiceTest, AJobOutlivesItsProcessAndAnotherProcessCleansItUp) {
    const std::string body = RandomBody(300000, 9);
    server_.Serve("/host.bin", {body});
    const std::string url = server_.Url("/host.bin");
    const std::string local = (files_ / "host.bin").string();

    ASSERT_EQ(
        RunProgram({KESTROW_TRANSFER_HOST, "start", "1", url, local, "C:\\none.exe", "host job"}),
        0);

    const auto jobs = service_->JobsNamed(Wide("host job"));
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(service_->WaitForState(jobs[0].id, {BG_JOB_STATE_TRANSFERRED}),
              BG_JOB_STATE_TRANSFERRED);
    EXPECT_EQ(service_->Progress(jobs[0].id).BytesTransferred, body.size());
    ASSERT_EQ(TemporaryFiles().size(), 1u);
    EXPECT_EQ(ReadWholeFile(files_ / TemporaryFiles()[0]), body);

    ASSERT_EQ(RunProgram({KESTROW_TRANSFER_HOST, "clean", "host job"}), 0);
    EXPECT_TRUE(service_->JobsNamed(Wide("host job")).empty());
    EXPECT_EQ(FilesIn(files_), std::vector<std::string>());
}

TEST_F(TransferServiceTest, ProcessesThatStartAndCleanUpAtOnceLoseNothing) {
    const std::string url = "file://" + (folder_ / "nothing-here").string();
    const std::string local = (files_ / "many.bin").string();
    const auto together = [](std::vector<std::string> first, std::vector<std::string> second) {
        int a = -1, b = -1;
        std::thread one([&] { a = RunProgram(first); });
        std::thread two([&] { b = RunProgram(second); });
        one.join();
        two.join();
        return std::make_pair(a, b);
    };
    const auto start = [&](const char* name) {
        return std::vector<std::string>{KESTROW_TRANSFER_HOST, "start", "25", url, local,
                                        "C:\\none.exe",        name};
    };
    const auto clean = [](const char* name) {
        return std::vector<std::string>{KESTROW_TRANSFER_HOST, "clean", name};
    };
    const auto distinctJobs = [&](const char* name) {
        const auto jobs = service_->JobsNamed(Wide(name));
        std::set<std::string> ids;
        for (const auto& job : jobs) {
            ids.insert(std::string(reinterpret_cast<const char*>(&job.id), sizeof job.id));
        }
        EXPECT_EQ(ids.size(), jobs.size()) << name << ": a job listed twice";
        return jobs.size();
    };
    EXPECT_EQ(together(start("many"), start("many")), std::make_pair(0, 0));
    EXPECT_EQ(distinctJobs("many"), 50u);

    EXPECT_EQ(together(clean("many"), start("more")), std::make_pair(0, 0));
    EXPECT_EQ(distinctJobs("many"), 0u);
    EXPECT_EQ(distinctJobs("more"), 25u);

    EXPECT_EQ(together(clean("more"), clean("more")), std::make_pair(0, 0));
    EXPECT_EQ(distinctJobs("more"), 0u);
}

TEST_F(TransferServiceTest, KeepsTheJobsWhereOnlyTheirOwnerCanReadThem) {
    service_->MakeJob(Wide("private"), Url("/x.bin"), Local("x.bin"), false);
    const fs::path kestrow = folder_ / "state" / "kestrow";
    const auto mode = [](const fs::path& path) {
        struct stat status {};
        stat(path.c_str(), &status);
        return status.st_mode & 07777;
    };
    EXPECT_EQ(mode(kestrow), 0700u);
    for (const char* file :
         {"transfers.sqlite", "transfers.sqlite-wal", "transfers.sqlite-shm", "transfers.room"}) {
        ASSERT_TRUE(fs::exists(kestrow / file)) << file;
        EXPECT_EQ(mode(kestrow / file) & 077, 0u) << file;
    }

    // A folder that others may write is no place for them.
    fs::permissions(kestrow, fs::perms::all, fs::perm_options::replace);
    Service exposed;
    EXPECT_EQ(exposed.Created(), E_ACCESSDENIED);
    fs::permissions(kestrow, fs::perms::owner_all, fs::perm_options::replace);
}

// Runs the work as the other user, in a child; true when it answered 0.
bool AsOtherUser(const fs::path& state, const std::function<int()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kOtherUser) != 0 || setuid(kOtherUser) != 0) {
            _exit(100);
        }
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        _exit(work());
    }
    return child > 0 && WaitForChild(child) == 0;
}

TEST_F(TransferServiceTest, JobsOfAnotherUserAreNeverSeen) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root, to act as another user";
    const fs::path otherState = folder_ / "other-state";
    fs::create_directories(otherState);
    ASSERT_EQ(chown(otherState.c_str(), kOtherUser, kOtherUser), 0);
    fs::permissions(otherState, fs::perms::owner_all, fs::perm_options::replace);
    const WideString name = Wide("shared name");
    const WideString url = Url("/x.bin");
    const WideString local = PlatformPath(otherState / "x.bin");

    service_->MakeJob(name, url, Local("x.bin"), false);
    ASSERT_TRUE(AsOtherUser(otherState, [&] {
        Transfer::ComInitialisation com;
        Service service;
        service.MakeJob(name, url, local, false);
        return service.JobsNamed(name).size() == 1 ? 0 : 1;
    }));
    // Our own database is not the other user's to open.
    ASSERT_TRUE(AsOtherUser(folder_ / "state", [&] { return Locale::CleanBitsJob(name) ? 1 : 0; }));
    EXPECT_EQ(service_->JobsNamed(name).size(), 1u);

    EXPECT_TRUE(Locale::CleanBitsJob(name));
    EXPECT_TRUE(service_->JobsNamed(name).empty());
    EXPECT_TRUE(AsOtherUser(otherState, [&] {
        Transfer::ComInitialisation com;
        Service service;
        if (service.JobsNamed(name).size() != 1) return 1;
        return Locale::CleanBitsJob(name) ? 0 : 2;
    }));
}

}  // namespace
}  // namespace Kestrow::Testing

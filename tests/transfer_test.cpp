// Background download jobs through the library, against the platform's own
// service (the system's on Windows, Wine's under Wine; the layer's on Linux)
// and a loopback HTTP server of the test's. What the service itself reports
// is the reference: the test reads it back through the service.
#include <gtest/gtest.h>

#include <iostream>

#include <kestrow/ManagedLocale.h>
#include "tests/support/threads.h"
#include "tests/text.h"
#include "tests/transfer_support.h"
#include "transfer/transfer.h"

namespace Kestrow::Testing {
namespace {

using Host::String;

constexpr ULONG kTimeoutThatTheJobGets = 2592000;  // 30 days

WideString Quoted(const WideString& text) { return Wide("\"") + text + Wide("\""); }

// What the service reports as the no-progress timeout of a job that was
// given this one (Wine's keeps its own, 900 seconds, whatever it is given).
ULONG TimeoutAsKept(const Service& service, ULONG seconds) {
    GUID id{};
    IBackgroundCopyJob* job = nullptr;
    ULONG kept = 0;
    if (FAILED(service->CreateJob(Wide("Kestrow timeout probe").c_str(), BG_JOB_TYPE_DOWNLOAD, &id,
                                  &job))) {
        return kept;
    }
    EXPECT_EQ(job->SetNoProgressTimeout(seconds), S_OK);
    job->GetNoProgressTimeout(&kept);
    job->Cancel();
    job->Release();
    return kept;
}

void Start(const WideString& url, const WideString& local, const WideString& program,
           const WideString& name, const WideString& parameter = WideString()) {
    ManagedLocale().StartBitsJob(String(url), String(local), String(program), String(name),
                                 String(parameter));
}

// The notify command line that the service keeps, or nothing (with a note)
// where the service keeps none, as Wine's answers E_NOTIMPL.
std::optional<std::pair<WideString, WideString>> NotifyCmdLine(const Service& service,
                                                               const GUID& id) {
    WideString program, parameters;
    const HRESULT result = service.NotifyCmdLine(id, program, parameters);
    if (result == E_NOTIMPL) {
        std::cout << "the service keeps no notify command line (E_NOTIMPL)\n";
        return std::nullopt;
    }
    EXPECT_EQ(result, S_OK);
    return std::make_pair(program, parameters);
}

class TransferJobStart : public TransferTest {};

TEST_F(TransferJobStart, MakesOneJobOfTheNameWhoseFileAppearsWhenCompleted) {
    const std::string body = RandomBody(1 << 20, 1);
    server_.Serve("/payload.bin", {body});
    const WideString url = Url("/payload.bin");
    const WideString local = Local("payload.bin");
    const WideString program = PlatformPath(KESTROW_NOTIFY_RECORDER);
    const WideString name = Wide("Kestrow start test");

    Start(url, local, program, name, Wide("--ignored"));

    const auto jobs = service_->JobsNamed(name);
    ASSERT_EQ(jobs.size(), 1u);
    const GUID id = jobs[0].id;
    ASSERT_EQ(jobs[0].files.size(), 1u);
    EXPECT_EQ(jobs[0].files[0].first, url);
    EXPECT_EQ(jobs[0].files[0].second, local);
    EXPECT_EQ(service_->NoProgressTimeout(id), TimeoutAsKept(*service_, kTimeoutThatTheJobGets));
    if (const auto line = NotifyCmdLine(*service_, id)) {
        EXPECT_EQ(line->first, program);
        EXPECT_EQ(line->second, Quoted(program) + Wide("  "));
    }

    ASSERT_EQ(service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
              BG_JOB_STATE_TRANSFERRED);
    EXPECT_FALSE(fs::exists(files_ / "payload.bin")) << "a download is no file before Complete";
    ASSERT_EQ(service_->Complete(id), S_OK);
    EXPECT_EQ(ReadWholeFile(files_ / "payload.bin"), body);
}

TEST_F(TransferJobStart, GivesAJobPerCallWhateverExeParamSays) {
    server_.Serve("/same.bin", {RandomBody(4096, 2)});
    const WideString name = Wide("Kestrow twice");
    const WideString program = PlatformPath(KESTROW_NOTIFY_RECORDER);

    Start(Url("/same.bin"), Local("same.bin"), program, name, Wide(""));
    Start(Url("/same.bin"), Local("same.bin"), program, name, Wide("/silent --log C:\\x.log"));

    const auto jobs = service_->JobsNamed(name);
    ASSERT_EQ(jobs.size(), 2u);
    EXPECT_FALSE(IsEqualGUID(jobs[0].id, jobs[1].id));
    EXPECT_EQ(jobs[0].files, jobs[1].files);
    EXPECT_EQ(service_->NoProgressTimeout(jobs[0].id), service_->NoProgressTimeout(jobs[1].id));
    EXPECT_EQ(NotifyCmdLine(*service_, jobs[0].id), NotifyCmdLine(*service_, jobs[1].id));
    for (const auto& job : jobs) {
        EXPECT_EQ(service_->WaitForState(job.id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR}),
                  BG_JOB_STATE_TRANSFERRED);
    }
}

TEST_F(TransferJobStart, QuotesAnEighteenCharacterProgramFollowedByTwoBlanks) {
    server_.Serve("/short.bin", {"short"});
    const WideString program = Wide("C:\\Apps\\Notify.exe");
    ASSERT_EQ(program.size(), 18u);

    Start(Url("/short.bin"), Local("short.bin"), program, Wide("Kestrow short program"));

    const auto jobs = service_->JobsNamed(Wide("Kestrow short program"));
    ASSERT_EQ(jobs.size(), 1u);
    const auto line = NotifyCmdLine(*service_, jobs[0].id);
    if (!line) GTEST_SKIP() << "the service keeps no notify command line";
    EXPECT_EQ(line->first, program);
    EXPECT_EQ(line->second, Wide("\"C:\\Apps\\Notify.exe\"  "));
    EXPECT_EQ(line->second.size(), 22u);
}

TEST_F(TransferJobStart, AProgramTooLongForTheParameterTextStillGivesAResumedJob) {
    server_.Serve("/long.bin", {"long"});
    // The parameter text holds 2047 bytes: the path and five more.
    const ULONG timeout = TimeoutAsKept(*service_, kTimeoutThatTheJobGets);
    for (const std::size_t length : {2042u, 2043u, 2044u, 5000u}) {
        const WideString program = Wide("C:\\") + WideString(length - 3, u'p');
        const WideString name = Wide("Kestrow long program ") + Wide(std::to_string(length));
        Start(Url("/long.bin"), Local("long.bin"), program, name);

        const auto jobs = service_->JobsNamed(name);
        ASSERT_EQ(jobs.size(), 1u) << length;
        EXPECT_EQ(service_->NoProgressTimeout(jobs[0].id), timeout) << length;
        EXPECT_EQ(service_->WaitForState(jobs[0].id, {BG_JOB_STATE_TRANSFERRED}),
                  BG_JOB_STATE_TRANSFERRED)
            << length;
    }
}

TEST_F(TransferJobStart, DoesNothingOnAThreadOfTheMultithreadedApartment) {
    server_.Serve("/mta.bin", {"mta"});
    const WideString name = Wide("Kestrow multithreaded");
    const GUID earlier = service_->MakeJob(name, Url("/mta.bin"), Local("mta.bin"), false);
    bool cleaned = true;
    RunOnNewThread([&] {
        ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        Start(Url("/mta.bin"), Local("mta.bin"), Wide("C:\\notify.exe"), name);
        cleaned = Locale::CleanBitsJob(name);
        CoUninitialize();
    });

    EXPECT_FALSE(cleaned);
    const auto jobs = service_->JobsNamed(name);
    ASSERT_EQ(jobs.size(), 1u) << "neither a new job nor a cancelled one";
    EXPECT_TRUE(IsEqualGUID(jobs[0].id, earlier));
}

// A host's wait for a job: the service calls back when the job has
// transferred or failed, and when it is modified meanwhile.
class Waiter final : public IBackgroundCopyCallback {
public:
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
    HRESULT STDMETHODCALLTYPE JobError(IBackgroundCopyJob* job, IBackgroundCopyError* error) override {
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
        return S_OK;
    }

    Mutex mutex_;
    Event ended_;
    Ending ending_;
    int endings_ = 0;
    int modifications_ = 0;
    ULONG references_ = 1;
};

class TransferJobWait : public TransferTest {};

TEST_F(TransferJobWait, TheCallbackIsToldWhenTheJobTransfersOrFails) {
    const std::string body = RandomBody(1 << 20, 41);
    server_.Serve("/waited.bin", {body});
    const struct {
        const char* path;
        ULONG flags;
        BG_JOB_STATE event;
        BG_ERROR_CONTEXT context;
        HRESULT code;
    } cases[] = {
        {"/waited.bin", BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR | BG_NOTIFY_JOB_MODIFICATION,
         BG_JOB_STATE_TRANSFERRED, BG_ERROR_CONTEXT_NONE, S_OK},
        {"/missing.bin", BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR, BG_JOB_STATE_ERROR,
         BG_ERROR_CONTEXT_REMOTE_FILE, static_cast<HRESULT>(BG_E_HTTP_ERROR_404)},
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
        job->Release();
    }
}

TEST_F(TransferJobWait, ACallbackRegisteredAfterTheJobEndedIsToldAtOnce) {
    server_.Serve("/early.bin", {RandomBody(4096, 42)});
    const GUID id = service_->MakeJob(Wide("Kestrow early"), Url("/early.bin"), Local("e.bin"), true);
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

class TransferJobCleanup : public TransferTest {};

// Each case's jobs, made in the states the service reaches for them; the
// cleanup answers whether one of them was in a state other than error, as
// the service reported it just before.
TEST_F(TransferJobCleanup, CancelsEveryJobOfTheNameAndTellsWhetherOneWasNotInError) {
    server_.Serve("/ok.bin", {RandomBody(2048, 3)});
    enum class Make { kSuspended, kTransferred, kFailed };
    const std::pair<const char*, std::vector<Make>> cases[] = {
        {"suspended", {Make::kSuspended}},
        {"transferred", {Make::kTransferred}},
        {"error", {Make::kFailed}},
        {"error and suspended", {Make::kFailed, Make::kSuspended}},
    };
    int file = 0;
    for (const auto& [label, makes] : cases) {
        const WideString name = Wide("Kestrow cleanup ") + Wide(label);
        bool anyNotInError = false;
        for (const Make make : makes) {
            const std::string local = "clean" + std::to_string(++file) + ".bin";
            const WideString url = Url(make == Make::kFailed ? "/missing.bin" : "/ok.bin");
            const GUID id = service_->MakeJob(name, url, Local(local), make != Make::kSuspended);
            const BG_JOB_STATE state =
                make == Make::kSuspended
                    ? service_->WaitForState(id, {BG_JOB_STATE_SUSPENDED})
                    : service_->WaitForState(id, {BG_JOB_STATE_TRANSFERRED, BG_JOB_STATE_ERROR});
            anyNotInError = anyNotInError || state != BG_JOB_STATE_ERROR;
        }

        EXPECT_EQ(Locale::CleanBitsJob(name), anyNotInError) << label;
        EXPECT_TRUE(service_->WaitUntilGone(name)) << label;
    }
    EXPECT_FALSE(fs::exists(files_ / "clean2.bin"))
        << "a transferred job is cancelled, not completed";
}

TEST_F(TransferJobCleanup, MatchesTheNameExactly) {
    server_.Serve("/name.bin", {"name"});
    const WideString name = Wide("Kestrow Setup Job");
    service_->MakeJob(name, Url("/name.bin"), Local("name.bin"), false);
    service_->MakeJob(Wide(""), Url("/name.bin"), Local("empty.bin"), false);

    for (const char* other : {"kestrow setup job", "Kestrow Setup Job ", " Kestrow Setup Job",
                              "Kestrow Setup", "Kestrow Setup Job\t"}) {
        EXPECT_FALSE(Locale::CleanBitsJob(Wide(other))) << other;
    }
    EXPECT_EQ(service_->JobsNamed(name).size(), 1u);

    EXPECT_TRUE(Locale::CleanBitsJob(Wide("")));
    EXPECT_TRUE(service_->WaitUntilGone(Wide("")));
    EXPECT_EQ(service_->JobsNamed(name).size(), 1u) << "the empty name matches only itself";

    EXPECT_TRUE(Locale::CleanBitsJob(name));
    EXPECT_TRUE(service_->WaitUntilGone(name));
}

TEST_F(TransferJobCleanup, ThroughTheFacadeCancelsTheJobs) {
    server_.Serve("/facade.bin", {"facade"});
    const WideString name = Wide("Kestrow facade cleanup");
    service_->MakeJob(name, Url("/facade.bin"), Local("facade.bin"), false);

    ManagedLocale().CleanBitsJob(String(name));

    EXPECT_TRUE(service_->WaitUntilGone(name));
}

}  // namespace
}  // namespace Kestrow::Testing

// Background download jobs through the library, against the platform's own
// service (the system's on Windows, Wine's under Wine; the layer's on Linux)
// and a loopback HTTP server of the test's. What the service itself reports
// is the reference: the test reads it back through the service.
#include <gtest/gtest.h>

#include <iostream>

#include <kestrow/ManagedLocale.h>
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

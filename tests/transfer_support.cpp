/*
 * Gives download tests a thin layer over the BITS COM interfaces, plus file helpers and a fixture.
 * The wrapper looks a job up by GUID for each request and releases it before returning, so tests
 * hold ids or plain JobView copies; Job is the exception and hands out a live pointer. The fixture
 * prepares an empty folder, connects to the service and notes which jobs exist already. After the
 * test it cancels the other jobs and checks that the service has come to rest.
 */
#include "tests/transfer_support.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>

namespace Kestrow::Testing {
namespace {

// Takes ownership of a string the COM server allocated: it is copied, then freed, so the caller
// must not touch the pointer again. Null gives an empty string, and CoTaskMemFree accepts null.
WideString TakeText(LPWSTR text) {
    WideString copy = text ? WideString(text) : WideString();
    CoTaskMemFree(text);
    return copy;
}

// Copies a job into plain data. The job is only borrowed, so the caller still has to release it.
JobView View(IBackgroundCopyJob& job) {
    JobView view;
    job.GetId(&view.id);
    LPWSTR name = nullptr;
    if (SUCCEEDED(job.GetDisplayName(&name))) view.name = TakeText(name);
    // The result is kept beside the state because the state means something only if this call
    // succeeded; JobsNamed checks it first.
    view.stateResult = job.GetState(&view.state);
    IEnumBackgroundCopyFiles* files = nullptr;
    if (SUCCEEDED(job.EnumFiles(&files))) {
        IBackgroundCopyFile* file = nullptr;
        // At the end Next returns S_FALSE, which SUCCEEDED would accept, so the loop must compare
        // with S_OK.
        while (files->Next(1, &file, nullptr) == S_OK) {
            LPWSTR remote = nullptr;
            LPWSTR local = nullptr;
            file->GetRemoteName(&remote);
            file->GetLocalName(&local);
            view.files.emplace_back(TakeText(remote), TakeText(local));
            file->Release();
        }
        files->Release();
    }
    return view;
}

}  // namespace

Service::Service() : created_(Transfer::CreateManager(manager_)) {}

std::vector<JobView> Service::Jobs() const {
    std::vector<JobView> views;
    IEnumBackgroundCopyJobs* jobs = nullptr;
    if (!manager_ || FAILED(manager_->EnumJobs(0, &jobs))) return views;
    IBackgroundCopyJob* job = nullptr;
    while (jobs->Next(1, &job, nullptr) == S_OK) {
        views.push_back(View(*job));
        job->Release();
    }
    jobs->Release();
    return views;
}

// Matches the whole name exactly. A job whose state could not be read counts as not ended and
// stays in the list.
std::vector<JobView> Service::JobsNamed(const WideString& name) const {
    std::vector<JobView> named;
    for (auto& job : Jobs()) {
        // A service may list ended jobs for a while (Wine's does); they are
        // no longer the user's.
        const bool ended = SUCCEEDED(job.stateResult) && (job.state == BG_JOB_STATE_ACKNOWLEDGED ||
                                                          job.state == BG_JOB_STATE_CANCELLED);
        if (job.name == name && !ended) named.push_back(std::move(job));
    }
    return named;
}

// Needs a manager that was created successfully. A new BITS job starts suspended, so without
// resume it transfers nothing until Resume is called. If creation fails, the test is marked failed
// and the id comes back as it stands.
GUID Service::MakeJob(const WideString& name, const WideString& url, const WideString& local,
                      bool resume) const {
    GUID id{};
    IBackgroundCopyJob* job = nullptr;
    EXPECT_EQ(manager_->CreateJob(name.c_str(), BG_JOB_TYPE_DOWNLOAD, &id, &job), S_OK);
    if (job == nullptr) return id;
    EXPECT_EQ(job->AddFile(url.c_str(), local.c_str()), S_OK);
    if (resume) {
        EXPECT_EQ(job->Resume(), S_OK);
    }
    job->Release();
    return id;
}

// The caller owns the returned reference and must release it. Null means there is no manager or
// the lookup failed.
IBackgroundCopyJob* Service::Job(const GUID& id) const {
    IBackgroundCopyJob* job = nullptr;
    if (!manager_ || FAILED(manager_->GetJob(id, &job))) return nullptr;
    return job;
}

HRESULT Service::State(const GUID& id, BG_JOB_STATE& state) const {
    IBackgroundCopyJob* job = Job(id);
    if (job == nullptr) return BG_E_NOT_FOUND;
    const HRESULT result = job->GetState(&state);
    job->Release();
    return result;
}

// Polls about every 50 ms and returns the first wanted state it sees. On timeout it returns the
// state last held, which is QUEUED if the job was never found, so callers must compare the result
// with what they wanted.
BG_JOB_STATE Service::WaitForState(const GUID& id, std::initializer_list<BG_JOB_STATE> wanted,
                                   std::chrono::seconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
    for (;;) {
        if (SUCCEEDED(State(id, state))) {
            for (const auto one : wanted) {
                if (state == one) return state;
            }
        }
        // The clock is checked after the state, so even a limit of zero reads the state at least
        // once.
        if (std::chrono::steady_clock::now() > end) return state;
        SleepMilliseconds(50);
    }
}

// Acknowledged and cancelled jobs count as gone, since JobsNamed leaves them out.
bool Service::WaitUntilGone(const WideString& name, std::chrono::seconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!JobsNamed(name).empty()) {
        if (std::chrono::steady_clock::now() > end) return false;
        SleepMilliseconds(50);
    }
    return true;
}

HRESULT Service::NotifyCmdLine(const GUID& id, WideString& program, WideString& parameters) const {
    IBackgroundCopyJob* job = Job(id);
    if (job == nullptr) return BG_E_NOT_FOUND;
    IBackgroundCopyJob2* job2 = nullptr;
    HRESULT result = job->QueryInterface(IID_IBackgroundCopyJob2, reinterpret_cast<void**>(&job2));
    // QueryInterface gave job2 its own reference, so the first one can go before the result is
    // checked. The output strings are written only on success.
    job->Release();
    if (FAILED(result)) return result;
    LPWSTR programText = nullptr;
    LPWSTR parametersText = nullptr;
    result = job2->GetNotifyCmdLine(&programText, &parametersText);
    job2->Release();
    if (SUCCEEDED(result)) {
        program = TakeText(programText);
        parameters = TakeText(parametersText);
    }
    return result;
}

// A job that cannot be found gives all zeros, the same as one with no progress.
BG_JOB_PROGRESS Service::Progress(const GUID& id) const {
    BG_JOB_PROGRESS progress{};
    if (IBackgroundCopyJob* job = Job(id)) {
        job->GetProgress(&progress);
        job->Release();
    }
    return progress;
}

ULONG Service::NoProgressTimeout(const GUID& id) const {
    ULONG seconds = 0;
    if (IBackgroundCopyJob* job = Job(id)) {
        job->GetNoProgressTimeout(&seconds);
        job->Release();
    }
    return seconds;
}

// Runs one operation on a looked-up job and passes its result through. The operation borrows the
// job and must not release it.
template <typename Operation>
HRESULT Service::Call(const GUID& id, Operation operation) const {
    IBackgroundCopyJob* job = Job(id);
    if (job == nullptr) return BG_E_NOT_FOUND;
    const HRESULT result = operation(*job);
    job->Release();
    return result;
}

HRESULT Service::Resume(const GUID& id) const {
    return Call(id, [](IBackgroundCopyJob& job) { return job.Resume(); });
}

HRESULT Service::Cancel(const GUID& id) const {
    return Call(id, [](IBackgroundCopyJob& job) { return job.Cancel(); });
}

HRESULT Service::Complete(const GUID& id) const {
    return Call(id, [](IBackgroundCopyJob& job) { return job.Complete(); });
}

void Service::CancelAllBut(const std::vector<GUID>& kept) const {
    IEnumBackgroundCopyJobs* jobs = nullptr;
    if (!manager_ || FAILED(manager_->EnumJobs(0, &jobs))) return;
    IBackgroundCopyJob* job = nullptr;
    while (jobs->Next(1, &job, nullptr) == S_OK) {
        GUID id{};
        job->GetId(&id);
        const bool keep = std::any_of(kept.begin(), kept.end(),
                                      [&](const GUID& one) { return IsEqualGUID(one, id); });
        if (!keep) job->Cancel();
        job->Release();
    }
    jobs->Release();
}

// The path is made absolute because a service process need not share the test's working directory.
// UTF-16 units are copied one by one, without conversion.
WideString PlatformPath(const fs::path& path) {
    const std::u16string text = fs::absolute(path).make_preferred().u16string();
    return WideString(text.begin(), text.end());
}

// Binary mode keeps line endings as stored, so contents can be compared byte for byte. A file that
// cannot be opened reads as empty.
std::string ReadWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The standard fixes the mt19937 sequence, so the same size and seed give the same body on every
// run. Each byte is the low eight bits of one draw: 0x12345678 gives 0x78.
std::string RandomBody(std::size_t bytes, unsigned seed) {
    std::mt19937 random(seed);
    std::string body(bytes, '\0');
    for (char& byte : body) byte = static_cast<char>(random() & 0xFF);
    return body;
}

// Lists direct entries only, subfolders included. A folder that cannot be opened gives an empty
// list, and sorting is needed because directory order is unspecified.
std::vector<std::string> FilesIn(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Widens char by char, which is right only for ASCII URLs.
WideString TransferTest::Url(const std::string& path) const {
    const std::string url = server_.Url(path);
    return WideString(url.begin(), url.end());
}

void TransferTest::SetUp() {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    folder_ = fs::path(KESTROW_TEST_FOLDER) / "transfer" /
              (std::string(test->test_suite_name()) + "." + test->name());
    // Leftovers from an earlier run of the same test would otherwise show up in its file checks.
    fs::remove_all(folder_);
    files_ = folder_ / "files";
    fs::create_directories(files_);
    UseOwnService(folder_);
    service_.emplace();
    ASSERT_EQ(service_->Created(), S_OK);
    // Must run before the test creates jobs, because TearDown spares exactly these ids.
    for (const auto& job : service_->Jobs()) earlierJobs_.push_back(job.id);
    ASSERT_TRUE(server_.Running());
}

void TransferTest::TearDown() {
    // service_ is empty if SetUp threw before creating it. Cancelling needs the connection, so it
    // comes before the reset, and the rest check comes last.
    if (service_) service_->CancelAllBut(earlierJobs_);
    service_.reset();
    EXPECT_TRUE(ServiceAtRest(folder_)) << "the service still works for the test";
}

}  // namespace Kestrow::Testing

// What the transfer suites share: the calling user's jobs as the platform's
// own service reports them, and a fixture that gives each test a folder (on
// Linux, a service) of its own, a loopback HTTP server, and leaves no job
// and no worker behind.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/http_server.h"
#include "transfer/references.h"

namespace Kestrow::Testing {

namespace fs = std::filesystem;

struct JobView {
    GUID id{};
    WideString name;
    HRESULT stateResult = E_FAIL;
    BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
    std::vector<std::pair<WideString, WideString>> files;  // remote and local names
};

// The service, reached as any of its users reaches it.
class Service {
public:
    Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    HRESULT Created() const { return created_; }
    IBackgroundCopyManager* operator->() const { return manager_.operator->(); }

    std::vector<JobView> Jobs() const;
    std::vector<JobView> JobsNamed(const WideString& name) const;
    // A new job with one file; resumed when asked.
    GUID MakeJob(const WideString& name, const WideString& url, const WideString& local,
                 bool resume) const;
    // The job's reference (released by the caller), or null.
    IBackgroundCopyJob* Job(const GUID& id) const;
    HRESULT State(const GUID& id, BG_JOB_STATE& state) const;
    // Waits, within the time, for one of the states; the last state seen.
    BG_JOB_STATE WaitForState(const GUID& id, std::initializer_list<BG_JOB_STATE> wanted,
                              std::chrono::seconds limit = std::chrono::seconds(30)) const;
    // Waits, within the time, until the service lists no job of the name.
    bool WaitUntilGone(const WideString& name,
                       std::chrono::seconds limit = std::chrono::seconds(30)) const;
    HRESULT NotifyCmdLine(const GUID& id, WideString& program, WideString& parameters) const;
    BG_JOB_PROGRESS Progress(const GUID& id) const;
    ULONG NoProgressTimeout(const GUID& id) const;
    HRESULT Resume(const GUID& id) const;
    HRESULT Cancel(const GUID& id) const;
    HRESULT Complete(const GUID& id) const;
    // Cancels every job but those given.
    void CancelAllBut(const std::vector<GUID>& kept) const;

private:
    template <typename Operation>
    HRESULT Call(const GUID& id, Operation operation) const;

    Transfer::Reference<IBackgroundCopyManager> manager_;
    HRESULT created_;
};

// The absolute path as the platform writes it, in UTF-16.
WideString PlatformPath(const fs::path& path);
std::string ReadWholeFile(const fs::path& path);
std::string RandomBody(std::size_t bytes, unsigned seed);
// The files in the folder, by name.
std::vector<std::string> FilesIn(const fs::path& folder);

class TransferTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    WideString Local(const std::string& name) const { return PlatformPath(files_ / name); }
    WideString Url(const std::string& path) const;

    Transfer::ComInitialisation com_;
    fs::path folder_;  // the test's own, under the tests' scratch folder
    fs::path files_;   // where its jobs' files go
    std::optional<Service> service_;
    std::vector<GUID> earlierJobs_;  // the user's, which the test leaves alone
    HttpServer server_;
};

// Per platform (transfer_support_posix.cpp, transfer_support_win32.cpp).
// Gives the test a service of its own, kept in the folder (on Windows there
// is only the system's).
void UseOwnService(const fs::path& folder);
// Waits until the service does nothing more for the test (on Linux: its
// worker has ended); false when it does not within the time.
bool ServiceAtRest(const fs::path& folder);

}  // namespace Kestrow::Testing

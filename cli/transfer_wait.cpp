// kestrow transfer wait: waits for jobs through the service's own callbacks
// (IBackgroundCopyCallback), which wake it when a job moves, transfers or
// fails, with a progress bar on a terminal.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "cli/text.h"
#include "cli/transfer.h"
#include "cli/transfer_service.h"
#include "platform/platform.h"

namespace Kestrow::Cli {
namespace {

using Clock = std::chrono::steady_clock;

// A check of the jobs now and then all the same, for what no callback tells:
// a job that another process cancels or completes.
constexpr DWORD kRecheckMilliseconds = 2000;
// How often the bar is drawn again, to keep its rate and time up to date.
constexpr DWORD kBarMilliseconds = 250;

// What the service tells of the jobs, as an event that wakes the waiter. The
// job's own notify program still runs: a waiter is told of the end of a job,
// and answers that it did not take the notification over (a failure), as the
// service then runs the job's command line, as if no one had waited.
class Waker final : public IBackgroundCopyCallback {
public:
    Waker() : event_(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    ~Waker() {
        if (event_ != nullptr) CloseHandle(event_);
    }
    Waker(const Waker&) = delete;
    Waker& operator=(const Waker&) = delete;

    HANDLE Event() const { return event_; }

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
    // The waker lives on the waiter's stack, beyond every reference to it.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    ULONG STDMETHODCALLTYPE Release() override { return --references_; }

    HRESULT STDMETHODCALLTYPE JobTransferred(IBackgroundCopyJob*) override {
        SetEvent(event_);
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE JobError(IBackgroundCopyJob*, IBackgroundCopyError*) override {
        SetEvent(event_);
        return E_FAIL;
    }
    HRESULT STDMETHODCALLTYPE JobModification(IBackgroundCopyJob*, DWORD) override {
        SetEvent(event_);
        return S_OK;
    }

private:
    HANDLE event_;
    std::atomic<ULONG> references_{1};
};

std::string Size(UINT64 bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%" PRIu64 " B", static_cast<std::uint64_t>(bytes));
    } else {
        std::snprintf(text, sizeof text, "%.1f MiB", static_cast<double>(bytes) / (1 << 20));
    }
    return text;
}

// The progress bar of the jobs, on one line of standard error: bytes, rate
// and the time left.
class ProgressBar {
public:
    void Draw(UINT64 transferred, UINT64 total, const char* state) {
        const Clock::time_point now = Clock::now();
        if (!started_) {
            started_ = true;
            start_ = now;
            startBytes_ = transferred;
        }
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double rate =
            seconds > 0.5 ? static_cast<double>(transferred - startBytes_) / seconds : 0;
        const bool known = total != BG_SIZE_UNKNOWN && total > 0;
        constexpr int kWidth = 24;
        const int filled =
            known ? static_cast<int>(kWidth * static_cast<double>(transferred) / total) : 0;
        std::string bar(static_cast<std::size_t>(filled), '=');
        bar.resize(kWidth, ' ');
        std::string left = "";
        if (known && rate > 0 && transferred < total) {
            const auto remaining =
                static_cast<long>(static_cast<double>(total - transferred) / rate);
            char text[32];
            std::snprintf(text, sizeof text, "  %ld:%02ld left", remaining / 60, remaining % 60);
            left = text;
        }
        char line[160];
        std::snprintf(line, sizeof line, "\r[%s] %s / %s  %s/s%s  %s", bar.c_str(),
                      Size(transferred).c_str(), known ? Size(total).c_str() : "?",
                      Size(static_cast<UINT64>(rate)).c_str(), left.c_str(), state);
        // What an earlier, longer line left is blanked.
        std::fprintf(stderr, "%-79s", line);
        std::fflush(stderr);
        drawn_ = true;
    }
    void End() {
        if (drawn_) std::fprintf(stderr, "\n");
    }

private:
    bool started_ = false;
    bool drawn_ = false;
    Clock::time_point start_;
    UINT64 startBytes_ = 0;
};

}  // namespace

int WaitForTransfers(ManagedLocale&, const Invocation& invocation) {
    // The callbacks come on threads of the service's; the waiter's is in
    // the multithreaded apartment, where no message loop is needed to take
    // them.
    const Service service(COINIT_MULTITHREADED);
    if (!service.Error().empty()) return Failed(service.Error());
    const Argument& nameOrId = invocation.arguments[0];
    std::vector<IBackgroundCopyJob*> jobs;
    const std::string error = ForEachJobNamed(service, nameOrId, [&](IBackgroundCopyJob& job) {
        job.AddRef();
        jobs.push_back(&job);
    });
    if (!error.empty()) return Failed(error);
    if (jobs.empty()) return Failed("no job '" + Shown(nameOrId.utf8) + "'");

    Waker waker;
    for (IBackgroundCopyJob* job : jobs) {
        job->SetNotifyInterface(&waker);
        job->SetNotifyFlags(BG_NOTIFY_JOB_TRANSFERRED | BG_NOTIFY_JOB_ERROR |
                            BG_NOTIFY_JOB_MODIFICATION);
    }
    const bool terminal = isatty(fileno(stderr)) != 0;
    ProgressBar bar;
    int status = kDone;
    for (;;) {
        // The jobs that have not ended, and what all of them have moved.
        UINT64 transferred = 0, total = 0;
        bool totalKnown = true, moving = false, failing = false;
        std::vector<std::string> ended;
        // Each turn reads only the state and the progress; the rest of a
        // job's report is read once, for the line that ends the wait.
        for (IBackgroundCopyJob* job : jobs) {
            BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
            const bool stateKnown = SUCCEEDED(job->GetState(&state));
            BG_JOB_PROGRESS progress{};
            job->GetProgress(&progress);
            transferred += progress.BytesTransferred;
            if (progress.BytesTotal == BG_SIZE_UNKNOWN) {
                totalKnown = false;
            } else {
                total += progress.BytesTotal;
            }
            if (!stateKnown || state == BG_JOB_STATE_CANCELLED) {
                ended.push_back("the job " + IdText(JobId(*job)) + " was cancelled");
                status = kFailed;
            } else if (state == BG_JOB_STATE_ERROR) {
                const JobReport report = ReportOf(*job);
                ended.push_back("the job " + IdText(report.id) + " failed: " + ErrorText(report));
                status = kFailed;
            } else if (state == BG_JOB_STATE_SUSPENDED) {
                // Nothing moves a suspended job until someone resumes it.
                ended.push_back("the job " + IdText(JobId(*job)) +
                                " is suspended: it moves only once it is resumed");
                status = kFailed;
            } else if (state != BG_JOB_STATE_TRANSFERRED && state != BG_JOB_STATE_ACKNOWLEDGED) {
                moving = true;
                failing = failing || state == BG_JOB_STATE_TRANSIENT_ERROR;
            }
        }
        if (terminal) {
            bar.Draw(transferred, totalKnown ? total : BG_SIZE_UNKNOWN,
                     moving ? (failing ? "transient error" : "") : "");
        }
        // A failed job ends the wait at once, as does the end of every job.
        if (!ended.empty() || !moving) {
            if (terminal) bar.End();
            for (const auto& line : ended) Failed(line);
            break;
        }
        WaitForSingleObject(waker.Event(), terminal ? kBarMilliseconds : kRecheckMilliseconds);
    }
    for (IBackgroundCopyJob* job : jobs) {
        job->SetNotifyInterface(nullptr);
        job->Release();
    }
    return status;
}

}  // namespace Kestrow::Cli

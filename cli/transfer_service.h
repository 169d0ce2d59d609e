// The tool's side of the platform's background transfer service: the calling
// user's service while a command uses it, and what its jobs tell.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "platform/platform.h"

namespace Kestrow::Cli {

const char* StateName(BG_JOB_STATE state);
const char* ContextName(BG_ERROR_CONTEXT context);
// An HRESULT as 0x%08X.
std::string Hex(HRESULT code);

// A job id as Windows writes it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}; and
// the id that a text of that form names (either case), or nothing for a name.
std::string IdText(const GUID& id);
std::optional<GUID> ParseId(const std::string& text);

// What a job is now: its state, bytes, local names and, in error or transient
// error, its error.
struct JobReport {
    GUID id{};
    std::string name;
    bool stateKnown = false;
    BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
    BG_JOB_PROGRESS progress{};
    std::vector<std::string> files;
    bool failed = false;
    BG_ERROR_CONTEXT errorContext = BG_ERROR_CONTEXT_NONE;
    HRESULT errorCode = S_OK;
    std::string errorDescription;  // the system's, on one line; empty when it gives none
};
JobReport ReportOf(IBackgroundCopyJob& job);

// A job's error as a line tells it: "remote file 0x80190194", then the
// system's description.
std::string ErrorText(const JobReport& report);

std::string DisplayName(IBackgroundCopyJob& job);
// The local names of the job's files.
std::vector<std::string> LocalNames(IBackgroundCopyJob& job);
GUID JobId(IBackgroundCopyJob& job);
// The names joined by "; ".
std::string Joined(const std::vector<std::string>& names);

// The calling user's service, while it lives, reached from an apartment of
// the kind given; an error message when it cannot be had.
class Service {
public:
    explicit Service(DWORD apartment = COINIT_APARTMENTTHREADED);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Empty when the service is there.
    const std::string& Error() const { return error_; }

    // Calls visit with each of the calling user's jobs, in the service's
    // order; an error message when they cannot be listed.
    std::string ForEachJob(const std::function<void(IBackgroundCopyJob&)>& visit) const;

    // The job of the id (released by the caller), or null.
    IBackgroundCopyJob* Job(const GUID& id) const;

private:
    HRESULT initialised_ = E_FAIL;
    IBackgroundCopyManager* manager_ = nullptr;
    std::string error_;
};

// The jobs named by a NAME|ID argument, by visit: the one job of an id, or
// every job of a name; an error message when they cannot be listed.
std::string ForEachJobNamed(const Service& service, const Argument& nameOrId,
                            const std::function<void(IBackgroundCopyJob&)>& visit);

}  // namespace Kestrow::Cli

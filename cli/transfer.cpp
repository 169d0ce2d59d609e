#include "cli/transfer.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cli/text.h"
#include "platform/platform.h"

namespace Kestrow::Cli {
namespace {

const char* StateName(BG_JOB_STATE state) {
    static const char* const names[] = {"queued",      "connecting",   "transferring",
                                        "suspended",   "error",        "transient error",
                                        "transferred", "acknowledged", "cancelled"};
    const auto index = static_cast<std::size_t>(state);
    return index < sizeof names / sizeof names[0] ? names[index] : "unknown";
}

// A field of a line of the list: tabs, line breaks and backslashes are
// written \t, \n, \r and \\, so that each job stays one line of fields.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '\t':
                escaped += "\\t";
                break;
            case '\n':
                escaped += "\\n";
                break;
            case '\r':
                escaped += "\\r";
                break;
            case '\\':
                escaped += "\\\\";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string Text(LPWSTR text) {
    const std::string utf8 = Utf8(text ? WideString(text) : WideString());
    CoTaskMemFree(text);
    return utf8;
}

// The local names of the job's files, joined by "; ".
std::string LocalNames(IBackgroundCopyJob& job) {
    std::string names;
    IEnumBackgroundCopyFiles* files = nullptr;
    if (FAILED(job.EnumFiles(&files))) return names;
    IBackgroundCopyFile* file = nullptr;
    while (files->Next(1, &file, nullptr) == S_OK) {
        LPWSTR name = nullptr;
        if (SUCCEEDED(file->GetLocalName(&name))) {
            if (!names.empty()) names += "; ";
            names += Text(name);
        }
        file->Release();
    }
    files->Release();
    return names;
}

ULONG FileCount(IBackgroundCopyJob& job) {
    ULONG count = 0;
    IEnumBackgroundCopyFiles* files = nullptr;
    if (FAILED(job.EnumFiles(&files))) return count;
    files->GetCount(&count);
    files->Release();
    return count;
}

GUID JobId(IBackgroundCopyJob& job) {
    GUID id{};
    job.GetId(&id);
    return id;
}

// Calls visit with each of the calling user's jobs, in the service's order,
// with its display name; 1 with a message when the service cannot be had.
int ForEachJob(const std::function<void(IBackgroundCopyJob&, const WideString&)>& visit) {
    const HRESULT initialised = CoInitialize(nullptr);
    if (FAILED(initialised)) {
        std::fprintf(stderr, "kestrow: no component object runtime (0x%08" PRIX32 ")\n",
                     static_cast<std::uint32_t>(initialised));
        return 1;
    }
    IBackgroundCopyManager* manager = nullptr;
    IEnumBackgroundCopyJobs* jobs = nullptr;
    HRESULT result =
        CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_ALL,
                         IID_IBackgroundCopyManager, reinterpret_cast<void**>(&manager));
    if (SUCCEEDED(result)) result = manager->EnumJobs(0, &jobs);
    if (SUCCEEDED(result)) {
        IBackgroundCopyJob* job = nullptr;
        while (jobs->Next(1, &job, nullptr) == S_OK) {
            LPWSTR name = nullptr;
            if (SUCCEEDED(job->GetDisplayName(&name))) {
                const WideString displayName = name ? name : WideString();
                CoTaskMemFree(name);
                visit(*job, displayName);
            }
            job->Release();
        }
        jobs->Release();
    }
    if (manager != nullptr) manager->Release();
    CoUninitialize();
    if (FAILED(result)) {
        std::fprintf(stderr, "kestrow: the background transfer service answered 0x%08" PRIX32 "\n",
                     static_cast<std::uint32_t>(result));
        return 1;
    }
    return 0;
}

int WrongArguments(const char* usage) {
    std::fprintf(stderr, "kestrow: usage: kestrow %s\n", usage);
    return 2;
}

}  // namespace

int StartTransfer(ManagedLocale& locale, const Arguments& arguments) {
    if (arguments.size() != 4 && arguments.size() != 5) {
        return WrongArguments("transfer start URL LOCAL PROGRAM NAME [PARAM]");
    }
    // The library tells nothing of the job; the service shows what became
    // of it: the job of the name that was not there before.
    const WideString name = HostText(arguments[3]).Text();
    std::vector<GUID> earlier;
    const int listed = ForEachJob([&](IBackgroundCopyJob& job, const WideString& jobName) {
        if (jobName == name) earlier.push_back(JobId(job));
    });
    locale.StartBitsJob(HostText(arguments[0]), HostText(arguments[1]), HostText(arguments[2]),
                        HostText(arguments[3]),
                        HostText(arguments.size() == 5 ? arguments[4] : std::string_view()));
    if (listed != 0) return listed;
    bool made = false, withoutFile = false, suspended = false;
    const int status = ForEachJob([&](IBackgroundCopyJob& job, const WideString& jobName) {
        const GUID id = JobId(job);
        if (jobName != name || std::any_of(earlier.begin(), earlier.end(),
                                           [&](const GUID& one) { return IsEqualGUID(one, id); })) {
            return;
        }
        BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
        made = true;
        withoutFile = withoutFile || FileCount(job) == 0;
        suspended =
            suspended || (SUCCEEDED(job.GetState(&state)) && state == BG_JOB_STATE_SUSPENDED);
    });
    if (status != 0) return status;
    const int nameLength = static_cast<int>(arguments[3].size());
    if (!made) {
        std::fprintf(stderr, "kestrow: the background transfer service made no job\n");
        return 1;
    }
    if (withoutFile) {
        std::fprintf(stderr,
                     "kestrow: the background transfer service refused the file (LOCAL must be "
                     "a full path in a folder that exists and that you may write); the job "
                     "'%.*s' is left suspended, without a file\n",
                     nameLength, arguments[3].data());
        return 1;
    }
    if (suspended) {
        const std::string missing = MissingTransferWorker();
        std::fprintf(stderr,
                     "kestrow: the background transfer service did not resume the job '%.*s'%s%s\n",
                     nameLength, arguments[3].data(), missing.empty() ? "" : ": ", missing.c_str());
        return 1;
    }
    return 0;
}

int CleanTransfers(ManagedLocale& locale, const Arguments& arguments) {
    if (arguments.size() != 1) return WrongArguments("transfer clean NAME");
    locale.CleanBitsJob(HostText(arguments[0]));
    return 0;
}

int ListTransfers(ManagedLocale&, const Arguments&) {
    return ForEachJob([](IBackgroundCopyJob& job, const WideString& name) {
        BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
        BG_JOB_PROGRESS progress{};
        const bool known = SUCCEEDED(job.GetState(&state));
        job.GetProgress(&progress);
        const std::string total = progress.BytesTotal == BG_SIZE_UNKNOWN
                                      ? std::string("?")
                                      : std::to_string(progress.BytesTotal);
        std::printf("%s\t%s\t%s/%s\t%s\n", Escaped(Utf8(name)).c_str(),
                    known ? StateName(state) : "?",
                    std::to_string(progress.BytesTransferred).c_str(), total.c_str(),
                    Escaped(LocalNames(job)).c_str());
    });
}

int CompleteTransfers(ManagedLocale&, const Arguments& arguments) {
    if (arguments.size() != 1) return WrongArguments("transfer complete NAME");
    const WideString wanted = HostText(arguments[0]).Text();
    const int nameLength = static_cast<int>(arguments[0].size());
    int found = 0;
    int completed = 0;
    const int status = ForEachJob([&](IBackgroundCopyJob& job, const WideString& name) {
        BG_JOB_STATE state;
        if (name != wanted || FAILED(job.GetState(&state)) || state != BG_JOB_STATE_TRANSFERRED) {
            return;
        }
        ++found;
        const std::string files = LocalNames(job);
        const HRESULT result = job.Complete();
        if (FAILED(result)) {
            std::fprintf(stderr,
                         "kestrow: the transferred job '%.*s' could not be completed: the "
                         "background transfer service answered 0x%08" PRIX32 " for its files %s\n",
                         nameLength, arguments[0].data(), static_cast<std::uint32_t>(result),
                         files.c_str());
            return;
        }
        std::printf("%s\n", files.c_str());
        ++completed;
    });
    if (status != 0) return status;
    if (found == 0) {
        std::fprintf(stderr, "kestrow: no transferred job named '%.*s'\n", nameLength,
                     arguments[0].data());
        return 1;
    }
    return completed == found ? 0 : 1;
}

}  // namespace Kestrow::Cli

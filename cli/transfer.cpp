#include "cli/transfer.h"

#include <cctype>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/text.h"
#include "cli/transfer_service.h"
#include "platform/platform.h"

namespace Kestrow::Cli {
namespace {

// The longest display name that the service takes, in UTF-16 units.
constexpr std::size_t kMaxJobName = 256;

// A JSON string.
std::string Json(const std::string& utf8) {
    std::string json = "\"";
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            json += '\\';
            json += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            json += escaped;
        } else {
            json += c;
        }
    }
    return json + "\"";
}

bool StartsWithIgnoringCase(const std::string& text, const char* prefix) {
    for (std::size_t i = 0; prefix[i] != '\0'; ++i) {
        if (i >= text.size() || std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) {
            return false;
        }
    }
    return true;
}

// Whether the remote name has the form of a name that the service takes: a
// URL of a protocol that it downloads, or a full local or UNC path.
bool LooksLikeRemoteName(const std::string& url) {
    if (StartsWithIgnoringCase(url, "http://") || StartsWithIgnoringCase(url, "https://") ||
        StartsWithIgnoringCase(url, "file://")) {
        return true;
    }
    const bool drive = url.size() >= 3 && std::isalpha(static_cast<unsigned char>(url[0])) &&
                       url[1] == ':' && (url[2] == '\\' || url[2] == '/');
    return drive || (!url.empty() && (url[0] == '/' || url[0] == '\\'));
}

}  // namespace

int StartTransfer(ManagedLocale& locale, const Invocation& invocation) {
    const Argument& url = invocation.arguments[0];
    const Argument& local = invocation.arguments[1];
    const Argument& name = invocation.arguments[3];
    // What the tool can tell before the service: the library says nothing
    // of what it refused.
    if (!LooksLikeRemoteName(url.utf8)) {
        return UsageError(
            *invocation.command,
            "URL '" + Shown(url.utf8) + "' is no http, https or file URL, nor a full local path");
    }
    if (name.text.size() > kMaxJobName) {
        return UsageError(*invocation.command, "NAME is " + std::to_string(name.text.size()) +
                                                   " characters long; the service takes at most " +
                                                   std::to_string(kMaxJobName));
    }
    const Argument* parameter =
        invocation.arguments.size() > 4 ? &invocation.arguments[4] : nullptr;
    locale.StartBitsJob(Host::String(url.text), Host::String(local.text),
                        Host::String(invocation.arguments[2].text), Host::String(name.text),
                        parameter ? Host::String(parameter->text) : Host::String(WideString()));
    // The library tells nothing of the job; one pass over the queue finds
    // it: the newest job of the name. A service that keeps no times (Wine's
    // answers E_NOTIMPL) lists its newest job first, so of jobs of one time
    // the first listed is taken.
    const Service service;
    if (!service.Error().empty()) return Failed(service.Error());
    const std::string& wanted = name.utf8;
    std::optional<JobReport> made;
    unsigned long long newest = 0;
    const std::string error = service.ForEachJob([&](IBackgroundCopyJob& job) {
        if (DisplayName(job) != wanted) return;
        BG_JOB_TIMES times{};
        if (FAILED(job.GetTimes(&times))) times = BG_JOB_TIMES{};
        const unsigned long long created =
            static_cast<unsigned long long>(times.CreationTime.dwHighDateTime) << 32 |
            times.CreationTime.dwLowDateTime;
        if (!made || created > newest) {
            newest = created;
            made = ReportOf(job);
        }
    });
    if (!error.empty()) return Failed(error);
    const std::string job = "'" + Shown(name.utf8) + "'";
    if (!made) return Failed("the background transfer service made no job " + job);
    if (made->files.empty()) {
        return Failed("the background transfer service refused LOCAL '" + Shown(local.utf8) +
                      "' (it must be a full path in a folder that exists and that you may "
                      "write); the job " + job + " " + IdText(made->id) +
                      " is left suspended, without a file");
    }
    if (made->stateKnown && made->state == BG_JOB_STATE_SUSPENDED) {
        const std::string missing = MissingTransferWorker();
        return Failed("the background transfer service did not resume the job " + job + " " +
                      IdText(made->id) + (missing.empty() ? "" : ": " + missing));
    }
    std::printf("%s\n", IdText(made->id).c_str());
    return kDone;
}

int CleanTransfers(ManagedLocale& locale, const Invocation& invocation) {
    const Argument& nameOrId = invocation.arguments[0];
    const auto id = ParseId(nameOrId.utf8);
    if (!id) {
        locale.CleanBitsJob(Host::String(nameOrId.text));
        return kDone;
    }
    // A job of one id: the service's own cancel, since the library cleans by name.
    const Service service;
    if (!service.Error().empty()) return Failed(service.Error());
    IBackgroundCopyJob* job = service.Job(*id);
    if (job == nullptr) return Failed("no job " + IdText(*id));
    const HRESULT cancelled = job->Cancel();
    job->Release();
    if (FAILED(cancelled)) {
        return Failed("the job " + IdText(*id) +
                      " could not be cancelled: the background transfer service answered " +
                      Hex(cancelled));
    }
    return kDone;
}

int ListTransfers(ManagedLocale&, const Invocation& invocation) {
    const Service service;
    if (!service.Error().empty()) return Failed(service.Error());
    const bool json = invocation.Has("--json");
    std::string entries;
    const std::string error = service.ForEachJob([&](IBackgroundCopyJob& job) {
        const JobReport report = ReportOf(job);
        const bool totalKnown = report.progress.BytesTotal != BG_SIZE_UNKNOWN;
        const std::string transferred = std::to_string(report.progress.BytesTransferred);
        const std::string total = totalKnown ? std::to_string(report.progress.BytesTotal) : "";
        const std::string state = report.stateKnown ? StateName(report.state) : "unknown";
        if (!json) {
            // A field is shown escaped, so that its tabs cannot split it.
            std::string line = IdText(report.id) + "\t" + Shown(report.name) + "\t" + state + "\t" +
                               transferred + "/" + (totalKnown ? total : "?") + "\t" +
                               Shown(Joined(report.files));
            if (report.failed) {
                line += "\t" + Shown(ErrorText(report));
            }
            std::printf("%s\n", line.c_str());
            return;
        }
        std::string files;
        for (const auto& file : report.files) files += (files.empty() ? "" : ", ") + Json(file);
        std::string entry = "{\"id\": " + Json(IdText(report.id)) +
                            ", \"name\": " + Json(report.name) + ", \"state\": " + Json(state) +
                            ", \"bytes\": " + transferred +
                            ", \"total\": " + (totalKnown ? total : "null") + ", \"files\": [" +
                            files + "], \"error\": ";
        entry += report.failed ? "{\"context\": " + Json(ContextName(report.errorContext)) +
                                     ", \"code\": " + Json(Hex(report.errorCode)) +
                                     ", \"description\": " + Json(report.errorDescription) + "}"
                               : "null";
        entries += (entries.empty() ? "\n  " : ",\n  ") + entry + "}";
    });
    if (!error.empty()) return Failed(error);
    if (json) std::printf("[%s%s]\n", entries.c_str(), entries.empty() ? "" : "\n");
    return kDone;
}

int CompleteTransfers(ManagedLocale&, const Invocation& invocation) {
    const Argument& nameOrId = invocation.arguments[0];
    const Service service;
    if (!service.Error().empty()) return Failed(service.Error());
    int found = 0;
    int completed = 0;
    const std::string error = ForEachJobNamed(service, nameOrId, [&](IBackgroundCopyJob& job) {
        BG_JOB_STATE state;
        if (FAILED(job.GetState(&state)) || state != BG_JOB_STATE_TRANSFERRED) return;
        ++found;
        const std::string files = Joined(LocalNames(job));
        const HRESULT result = job.Complete();
        if (FAILED(result)) {
            Failed("the transferred job " + IdText(JobId(job)) +
                   " could not be completed: the background transfer service answered " +
                   Hex(result) + " for its files " + Shown(files));
            return;
        }
        std::printf("%s\n", files.c_str());
        ++completed;
    });
    if (!error.empty()) return Failed(error);
    if (found == 0) return Failed("no transferred job '" + Shown(nameOrId.utf8) + "'");
    return completed == found ? kDone : kFailed;
}

}  // namespace Kestrow::Cli

#include "cli/transfer.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "cli/text.h"
#include "platform/platform.h"

namespace Kestrow::Cli {
namespace {

// The longest display name that the service takes, in UTF-16 units.
constexpr std::size_t kMaxJobName = 256;

const char* StateName(BG_JOB_STATE state) {
    static const char* const names[] = {"queued",      "connecting",   "transferring",
                                        "suspended",   "error",        "transient error",
                                        "transferred", "acknowledged", "cancelled"};
    const auto index = static_cast<std::size_t>(state);
    return index < sizeof names / sizeof names[0] ? names[index] : "unknown";
}

const char* ContextName(BG_ERROR_CONTEXT context) {
    static const char* const names[] = {
        "none",       "unknown",     "queue manager",     "queue manager notification",
        "local file", "remote file", "general transport", "remote application"};
    const auto index = static_cast<std::size_t>(context);
    return index < sizeof names / sizeof names[0] ? names[index] : "unknown";
}

std::string Hex(HRESULT code) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%08" PRIX32, static_cast<std::uint32_t>(code));
    return text;
}

// A job id as Windows writes it: {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}.
std::string IdText(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<std::uint32_t>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

// The id that text names, in the form IdText writes (either case); nothing
// for a name.
std::optional<GUID> ParseId(const std::string& text) {
    static const char kForm[] = "{xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx}";
    if (text.size() != sizeof kForm - 1) return std::nullopt;
    std::vector<unsigned> digits;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (kForm[i] != 'x') {
            if (c != kForm[i]) return std::nullopt;
            continue;
        }
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return std::nullopt;
        digits.push_back(static_cast<unsigned>(digit));
    }
    const auto number = [&](std::size_t from, std::size_t count) {
        unsigned long value = 0;
        for (std::size_t i = 0; i < count; ++i) value = value << 4 | digits[from + i];
        return value;
    };
    GUID id{};
    id.Data1 = static_cast<decltype(id.Data1)>(number(0, 8));
    id.Data2 = static_cast<decltype(id.Data2)>(number(8, 4));
    id.Data3 = static_cast<decltype(id.Data3)>(number(12, 4));
    for (std::size_t i = 0; i < 8; ++i) id.Data4[i] = static_cast<unsigned char>(number(16 + 2 * i, 2));
    return id;
}

// A field of a line of the list: one line, nothing that a terminal acts on,
// and no tab, which separates the fields.
std::string Field(const std::string& text) { return Shown(text); }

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

std::string Text(LPWSTR text) {
    const std::string utf8 = Utf8(text ? WideString(text) : WideString());
    CoTaskMemFree(text);
    return utf8;
}

// The local names of the job's files.
std::vector<std::string> LocalNames(IBackgroundCopyJob& job) {
    std::vector<std::string> names;
    IEnumBackgroundCopyFiles* files = nullptr;
    if (FAILED(job.EnumFiles(&files))) return names;
    IBackgroundCopyFile* file = nullptr;
    while (files->Next(1, &file, nullptr) == S_OK) {
        LPWSTR name = nullptr;
        if (SUCCEEDED(file->GetLocalName(&name))) names.push_back(Text(name));
        file->Release();
    }
    files->Release();
    return names;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "; ") + name;
    return joined;
}

GUID JobId(IBackgroundCopyJob& job) {
    GUID id{};
    job.GetId(&id);
    return id;
}

std::string DisplayName(IBackgroundCopyJob& job) {
    LPWSTR name = nullptr;
    return SUCCEEDED(job.GetDisplayName(&name)) ? Text(name) : std::string();
}

// What became of a job: its state, bytes and, in error, its error.
struct JobReport {
    GUID id{};
    std::string name;
    bool stateKnown = false;
    BG_JOB_STATE state = BG_JOB_STATE_QUEUED;
    BG_JOB_PROGRESS progress{};
    std::vector<std::string> files;
    bool failed = false;  // in error or transient error
    BG_ERROR_CONTEXT errorContext = BG_ERROR_CONTEXT_NONE;
    HRESULT errorCode = S_OK;
};

JobReport ReportOf(IBackgroundCopyJob& job) {
    JobReport report;
    report.id = JobId(job);
    report.name = DisplayName(job);
    report.stateKnown = SUCCEEDED(job.GetState(&report.state));
    job.GetProgress(&report.progress);
    report.files = LocalNames(job);
    report.failed = report.stateKnown && (report.state == BG_JOB_STATE_ERROR ||
                                          report.state == BG_JOB_STATE_TRANSIENT_ERROR);
    IBackgroundCopyError* error = nullptr;
    if (report.failed && SUCCEEDED(job.GetError(&error))) {
        error->GetError(&report.errorContext, &report.errorCode);
        error->Release();
    }
    return report;
}

// The calling user's service, while it lives; an error message when it
// cannot be had.
class Service {
public:
    Service() {
        initialised_ = CoInitialize(nullptr);
        if (FAILED(initialised_)) {
            error_ = "no component object runtime (" + Hex(initialised_) + ")";
            return;
        }
        const HRESULT created =
            CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_ALL,
                             IID_IBackgroundCopyManager, reinterpret_cast<void**>(&manager_));
        if (FAILED(created)) error_ = "no background transfer service (" + Hex(created) + ")";
    }
    ~Service() {
        if (manager_ != nullptr) manager_->Release();
        if (SUCCEEDED(initialised_)) CoUninitialize();
    }
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Empty when the service is there.
    const std::string& Error() const { return error_; }

    // Calls visit with each of the calling user's jobs, in the service's
    // order; an error message when they cannot be listed.
    std::string ForEachJob(const std::function<void(IBackgroundCopyJob&)>& visit) const {
        IEnumBackgroundCopyJobs* jobs = nullptr;
        const HRESULT listed = manager_->EnumJobs(0, &jobs);
        if (FAILED(listed)) return "the background transfer service answered " + Hex(listed);
        IBackgroundCopyJob* job = nullptr;
        while (jobs->Next(1, &job, nullptr) == S_OK) {
            visit(*job);
            job->Release();
        }
        jobs->Release();
        return {};
    }

    // The job of the id (released by the caller), or null.
    IBackgroundCopyJob* Job(const GUID& id) const {
        IBackgroundCopyJob* job = nullptr;
        return SUCCEEDED(manager_->GetJob(id, &job)) ? job : nullptr;
    }

private:
    HRESULT initialised_ = E_FAIL;
    IBackgroundCopyManager* manager_ = nullptr;
    std::string error_;
};

int Failed(const std::string& message) {
    std::fprintf(stderr, "kestrow: %s\n", message.c_str());
    return kFailed;
}

int Usage(const Invocation& invocation, const std::string& message) {
    std::fprintf(stderr, "kestrow: %.*s: %s\nusage: kestrow %s\n",
                 static_cast<int>(invocation.command->name.size()),
                 invocation.command->name.data(), message.c_str(),
                 Synopsis(*invocation.command).c_str());
    return kUsageError;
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

// The jobs of the name or the id given, by visit; an error message when the
// service or the id's job cannot be had.
std::string ForEachJobNamed(const Service& service, const Argument& nameOrId,
                            const std::function<void(IBackgroundCopyJob&)>& visit) {
    if (const auto id = ParseId(nameOrId.utf8)) {
        IBackgroundCopyJob* job = service.Job(*id);
        if (job != nullptr) {
            visit(*job);
            job->Release();
        }
        return {};
    }
    const std::string wanted = Utf8(nameOrId.text);
    return service.ForEachJob([&](IBackgroundCopyJob& job) {
        if (DisplayName(job) == wanted) visit(job);
    });
}

}  // namespace

int StartTransfer(ManagedLocale& locale, const Invocation& invocation) {
    const Argument& url = invocation.arguments[0];
    const Argument& local = invocation.arguments[1];
    const Argument& name = invocation.arguments[3];
    // What the tool can tell before the service: the library says nothing
    // of what it refused.
    if (!LooksLikeRemoteName(url.utf8)) {
        return Usage(invocation, "URL '" + Shown(url.utf8) +
                                     "' is no http, https or file URL, nor a full local path");
    }
    if (name.text.size() > kMaxJobName) {
        return Usage(invocation, "NAME is " + std::to_string(name.text.size()) +
                                     " characters long; the service takes at most " +
                                     std::to_string(kMaxJobName));
    }
    const Service service;
    if (!service.Error().empty()) return Failed(service.Error());
    // The library tells nothing of the job; the service shows what became
    // of it: the job of the name that was not there before.
    std::vector<GUID> earlier;
    const std::string wanted = Utf8(name.text);
    std::string error = service.ForEachJob([&](IBackgroundCopyJob& job) {
        if (DisplayName(job) == wanted) earlier.push_back(JobId(job));
    });
    if (!error.empty()) return Failed(error);
    const Argument* parameter = invocation.arguments.size() > 4 ? &invocation.arguments[4] : nullptr;
    locale.StartBitsJob(Host::String(url.text), Host::String(local.text),
                        Host::String(invocation.arguments[2].text), Host::String(name.text),
                        parameter ? Host::String(parameter->text) : Host::String(WideString()));
    std::optional<JobReport> made;
    error = service.ForEachJob([&](IBackgroundCopyJob& job) {
        const GUID id = JobId(job);
        if (made || DisplayName(job) != wanted ||
            std::any_of(earlier.begin(), earlier.end(),
                        [&](const GUID& one) { return IsEqualGUID(one, id); })) {
            return;
        }
        made = ReportOf(job);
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
        return Failed("the job " + IdText(*id) + " could not be cancelled: the background transfer "
                      "service answered " + Hex(cancelled));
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
            std::string line = IdText(report.id) + "\t" + Field(report.name) + "\t" + state +
                               "\t" + transferred + "/" + (totalKnown ? total : "?") + "\t" +
                               Field(Joined(report.files));
            if (report.failed) {
                line += std::string("\t") + ContextName(report.errorContext) + " " +
                        Hex(report.errorCode);
            }
            std::printf("%s\n", line.c_str());
            return;
        }
        std::string files;
        for (const auto& file : report.files) files += (files.empty() ? "" : ", ") + Json(file);
        std::string entry = "{\"id\": " + Json(IdText(report.id)) + ", \"name\": " +
                            Json(report.name) + ", \"state\": " + Json(state) +
                            ", \"bytes\": " + transferred + ", \"total\": " +
                            (totalKnown ? total : "null") + ", \"files\": [" + files +
                            "], \"error\": ";
        entry += report.failed ? "{\"context\": " + Json(ContextName(report.errorContext)) +
                                     ", \"code\": " + Json(Hex(report.errorCode)) + "}"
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
            Failed("the transferred job " + IdText(JobId(job)) + " could not be completed: the "
                   "background transfer service answered " + Hex(result) + " for its files " +
                   Shown(files));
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

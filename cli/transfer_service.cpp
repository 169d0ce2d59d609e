#include "cli/transfer_service.h"

#include <cctype>
#include <cinttypes>
#include <cstdio>

#include "cli/text.h"

namespace Kestrow::Cli {
namespace {

std::string Text(LPWSTR text) {
    const std::string utf8 = Utf8(text ? WideString(text) : WideString());
    CoTaskMemFree(text);
    return utf8;
}

}  // namespace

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

std::string IdText(const GUID& id) {
    char text[40];
    std::snprintf(text, sizeof text, "{%08" PRIX32 "-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<std::uint32_t>(id.Data1), id.Data2, id.Data3, id.Data4[0],
                  id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5], id.Data4[6],
                  id.Data4[7]);
    return text;
}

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
    for (std::size_t i = 0; i < 8; ++i) {
        id.Data4[i] = static_cast<unsigned char>(number(16 + 2 * i, 2));
    }
    return id;
}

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

std::string DisplayName(IBackgroundCopyJob& job) {
    LPWSTR name = nullptr;
    return SUCCEEDED(job.GetDisplayName(&name)) ? Text(name) : std::string();
}

GUID JobId(IBackgroundCopyJob& job) {
    GUID id{};
    job.GetId(&id);
    return id;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string joined;
    for (const auto& name : names) joined += (joined.empty() ? "" : "; ") + name;
    return joined;
}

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
        LPWSTR description = nullptr;
        if (SUCCEEDED(error->GetErrorDescription(GetUserDefaultUILanguage(), &description))) {
            // Windows' texts end in a line break.
            std::string text = Text(description);
            while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
                text.pop_back();
            }
            report.errorDescription = text;
        }
        error->Release();
    }
    return report;
}

std::string ErrorText(const JobReport& report) {
    std::string text = std::string(ContextName(report.errorContext)) + " " + Hex(report.errorCode);
    if (!report.errorDescription.empty()) text += " " + report.errorDescription;
    return text;
}

Service::Service(DWORD apartment) {
    initialised_ = CoInitializeEx(nullptr, apartment);
    if (FAILED(initialised_)) {
        error_ = "no component object runtime (" + Hex(initialised_) + ")";
        return;
    }
    const HRESULT created =
        CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_ALL,
                         IID_IBackgroundCopyManager, reinterpret_cast<void**>(&manager_));
    if (FAILED(created)) error_ = "no background transfer service (" + Hex(created) + ")";
}

Service::~Service() {
    if (manager_ != nullptr) manager_->Release();
    if (SUCCEEDED(initialised_)) CoUninitialize();
}

std::string Service::ForEachJob(const std::function<void(IBackgroundCopyJob&)>& visit) const {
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

IBackgroundCopyJob* Service::Job(const GUID& id) const {
    IBackgroundCopyJob* job = nullptr;
    return SUCCEEDED(manager_->GetJob(id, &job)) ? job : nullptr;
}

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
    const std::string& wanted = nameOrId.utf8;
    return service.ForEachJob([&](IBackgroundCopyJob& job) {
        if (DisplayName(job) == wanted) visit(job);
    });
}

}  // namespace Kestrow::Cli

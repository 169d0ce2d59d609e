// The transfer service's store over any names: a job's display name and its
// file's remote and local names (any UTF-16, and local names of any bytes in
// the narrow code set) are read back from the database exactly as given, or
// refused with one of Windows' answers; a name that Windows takes (a display
// name of 256 characters at most, a web address without control characters
// and a local name that the code set holds whole, in a folder that exists)
// is never refused.
#include <fuzzer/FuzzedDataProvider.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/posix/simulation.h"
#include "transfer/references.h"

using namespace Kestrow;
using Kestrow::Fuzzing::Folder;
using Kestrow::Transfer::Reference;

namespace {

// Runs on a state folder of their own, a new one every so many runs: ended
// jobs are kept a day, and the database would grow without end.
constexpr int kRunsPerFolder = 2000;

WideString Units(FuzzedDataProvider& data, std::size_t most) {
    WideString text;
    const std::size_t length = data.ConsumeIntegralInRange<std::size_t>(0, most);
    for (std::size_t i = 0; i < length && data.remaining_bytes() > 0; ++i) {
        text += static_cast<WCHAR>(data.ConsumeIntegral<std::uint16_t>());
    }
    return text;
}

WideString Ascii(const std::string& text) { return WideString(text.begin(), text.end()); }

// The text up to its first NUL, as the service reads an LPCWSTR.
WideString UpToNul(const WideString& text) { return text.substr(0, text.find(u'\0')); }

std::string Narrow(const WideString& text) {
    const int bytes = WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()),
                                          nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_ACP, 0, text.data(), static_cast<int>(text.size()), narrow.data(),
                            bytes, nullptr, nullptr);
    }
    return narrow;
}

WideString Wide(const std::string& narrow) {
    const int units = MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                                          nullptr, 0);
    WideString wide(static_cast<std::size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_ACP, 0, narrow.data(), static_cast<int>(narrow.size()),
                            wide.data(), units);
    }
    return wide;
}

// Whether the name is one file's name in a folder that the code set holds
// whole: its narrow form names that file and no other.
bool IsPlainName(const WideString& name) {
    if (name.empty() || name == Ascii(".") || name == Ascii("..")) return false;
    for (const WCHAR unit : name) {
        if (unit == u'\0' || unit == u'/' || unit == u'\\') return false;
    }
    const std::string narrow = Narrow(name);
    return !narrow.empty() && narrow.size() <= 200 && Wide(narrow) == name;
}

bool HasControlCharacter(const WideString& text) {
    for (const WCHAR unit : text) {
        if (unit < 0x20 || unit == 0x7F) return true;
    }
    return false;
}

WideString Take(LPWSTR text) {
    WideString copy = text != nullptr ? WideString(text) : WideString();
    CoTaskMemFree(text);
    return copy;
}

struct Service {
    IBackgroundCopyManager* manager = nullptr;
    std::string state;
    std::string files;
    int runs = 0;
};

// The service on a new state folder, with a folder for the jobs' files.
void Renew(Service& service) {
    static int folders = 0;
    if (!service.state.empty()) std::filesystem::remove_all(service.state);
    // Of this process: a fuzzer may run several at once in one folder.
    service.state = Folder() + "/state-" + std::to_string(getpid()) + "-" + std::to_string(++folders);
    service.files = service.state + "/files";
    mkdir(service.state.c_str(), 0700);
    mkdir(service.files.c_str(), 0700);
    setenv("XDG_STATE_HOME", service.state.c_str(), 1);
    if (service.manager != nullptr) service.manager->Release();
    KESTROW_FUZZ_CHECK(SUCCEEDED(CoCreateInstance(CLSID_BackgroundCopyManager, nullptr, CLSCTX_ALL,
                                                  IID_IBackgroundCopyManager,
                                                  reinterpret_cast<void**>(&service.manager))));
    service.runs = 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static Transfer::ComInitialisation com;
    static Service service;
    Simulation::Transfers().startsWorker = false;  // no job here is resumed
    if (!service.manager || ++service.runs > kRunsPerFolder) Renew(service);
    FuzzedDataProvider data(bytes, size);
    Simulation::SetCodeSet(data.ConsumeBool() ? "UTF-8" : "ISO-8859-1");

    const WideString name = Units(data, 300);
    const bool web = data.ConsumeBool();
    const WideString remote =
        web ? Ascii("http://127.0.0.1/") + Units(data, 100) : Units(data, 100);
    const bool plain = data.ConsumeBool();
    const WideString leaf = plain ? Wide(data.ConsumeRandomLengthString(100)) : Units(data, 100);
    const WideString local = data.ConsumeBool() ? Ascii(service.files + "/") + leaf : leaf;

    GUID id{};
    Reference<IBackgroundCopyJob> job;
    const HRESULT created =
        service.manager->CreateJob(name.c_str(), BG_JOB_TYPE_DOWNLOAD, &id, job.Out());
    const WideString given = UpToNul(name);
    if (given.size() > 256) {
        KESTROW_FUZZ_CHECK(created == BG_E_STRING_TOO_LONG);
        Simulation::ResetCodeSet();
        return 0;
    }
    KESTROW_FUZZ_CHECK(created == S_OK);

    const HRESULT added = job->AddFile(remote.c_str(), local.c_str());
    KESTROW_FUZZ_CHECK(added == S_OK || added == E_INVALIDARG || added == E_ACCESSDENIED ||
                       added == HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND));
    const bool takes = web && !HasControlCharacter(UpToNul(remote)) &&
                       local == Ascii(service.files + "/") + leaf && IsPlainName(leaf);
    if (takes) KESTROW_FUZZ_CHECK(added == S_OK);

    // Read back through a new object of the job, from the database.
    Reference<IBackgroundCopyJob> again;
    KESTROW_FUZZ_CHECK(SUCCEEDED(service.manager->GetJob(id, again.Out())));
    LPWSTR displayName = nullptr;
    KESTROW_FUZZ_CHECK(SUCCEEDED(again->GetDisplayName(&displayName)));
    KESTROW_FUZZ_CHECK(Take(displayName) == given);
    Reference<IEnumBackgroundCopyFiles> files;
    KESTROW_FUZZ_CHECK(SUCCEEDED(again->EnumFiles(files.Out())));
    ULONG count = 0;
    KESTROW_FUZZ_CHECK(SUCCEEDED(files->GetCount(&count)));
    KESTROW_FUZZ_CHECK(count == (added == S_OK ? 1u : 0u));
    if (count == 1) {
        Reference<IBackgroundCopyFile> file;
        KESTROW_FUZZ_CHECK(files->Next(1, file.Out(), nullptr) == S_OK);
        LPWSTR remoteName = nullptr;
        LPWSTR localName = nullptr;
        KESTROW_FUZZ_CHECK(SUCCEEDED(file->GetRemoteName(&remoteName)));
        KESTROW_FUZZ_CHECK(SUCCEEDED(file->GetLocalName(&localName)));
        KESTROW_FUZZ_CHECK(Take(remoteName) == UpToNul(remote));
        KESTROW_FUZZ_CHECK(Take(localName) == UpToNul(local));
    }
    KESTROW_FUZZ_CHECK(job->Cancel() == S_OK);
    Simulation::ResetCodeSet();
    return 0;
}

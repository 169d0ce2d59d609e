// The shell link object: IShellLinkA holds the fields, IPersistFile saves
// them. Like Windows' object it keeps its text in UTF-16, converting narrow
// text from and to the ANSI code page at its interface.
#include "platform/posix/com/shell_link.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/posix/system/files.h"
#include "platform/posix/system/paths.h"
#include "platform/posix/system/trusted_paths.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Posix {
namespace {

constexpr std::string_view kDesktopEntrySuffix = ".desktop";

// Whether the path names a desktop entry, which the link is saved as instead
// of a shell link file.
bool NamesDesktopEntry(std::string_view path) {
    return path.size() >= kDesktopEntrySuffix.size() &&
           path.substr(path.size() - kDesktopEntrySuffix.size()) == kDesktopEntrySuffix;
}

WideString FromAnsi(LPCSTR text) { return text != nullptr ? WideText(text, CP_ACP) : WideString(); }

// The field as narrow text in a buffer of size bytes, cut to fit.
HRESULT CopyOut(const WideString& field, LPSTR buffer, int size) {
    if (buffer == nullptr || size <= 0) return E_INVALIDARG;
    const std::string narrow = AnsiText(field);
    const std::size_t length = std::min(narrow.size(), static_cast<std::size_t>(size - 1));
    std::memcpy(buffer, narrow.data(), length);
    buffer[length] = '\0';
    return S_OK;
}

bool IsSeparator(WCHAR c) { return c == u'\\' || c == u'/'; }

bool IsRegularFile(const std::string& path) {
    struct stat status;
    return stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

// The target as Windows keeps it: a path in quotes loses them, and a relative
// path becomes a full one. A bare name is looked for as a program is, in the
// folders of PATH (with ".exe" too when it has no extension); anything else,
// or a name not found there, is taken from the current folder.
WideString FullTarget(WideString target) {
    if (target.size() >= 2 && target.front() == u'"' && target.back() == u'"') {
        target = target.substr(1, target.size() - 2);
    }
    const bool hasDrive =
        target.size() >= 2 && target[1] == u':' &&
        ((target[0] >= u'A' && target[0] <= u'Z') || (target[0] >= u'a' && target[0] <= u'z'));
    if (target.empty() || IsSeparator(target[0]) || hasDrive) return target;
    // The relative part stays as given; only the folder put before it comes
    // from the system, in the code set of its narrow paths.
    WideString relative = target;
    std::replace(relative.begin(), relative.end(), u'\\', u'/');
    const auto name = NarrowPath(relative);
    if (name && relative.find(u'/') == WideString::npos) {
        const char* searchPath = std::getenv("PATH");
        const std::string list = searchPath != nullptr ? searchPath : "/usr/bin:/bin";
        const bool hasExtension = name->find('.') != std::string::npos;
        for (std::size_t start = 0; start <= list.size();) {
            const std::size_t colon = std::min(list.find(':', start), list.size());
            const std::string entry = list.substr(start, colon - start);
            start = colon + 1;
            if (entry.empty() || entry[0] != '/') continue;  // only full paths make one
            const std::string folder = entry + "/";
            if (IsRegularFile(folder + *name)) return WideText(folder, CP_ACP) + relative;
            if (!hasExtension && IsRegularFile(folder + *name + ".exe")) {
                return WideText(folder, CP_ACP) + relative + u".exe";
            }
        }
    }
    char current[4096];
    if (getcwd(current, sizeof current) == nullptr) return target;
    std::string full = current;
    if (full.back() != '/') full += '/';
    return WideText(full, CP_ACP) + relative;
}

// The file name of a path, its last name, for the find data of a target.
std::string LastName(const std::string& path) {
    const std::size_t separator = path.find_last_of("\\/");
    return separator == std::string::npos ? path : path.substr(separator + 1);
}

// Reads the bytes of a link file, at most as many as the format can hold;
// ERROR_SUCCESS, or the Windows error that kept them.
DWORD ReadLinkFile(const WideString& fileName, std::string& bytes) {
    constexpr std::size_t kMostBytes = 4 << 20;
    const auto name = NarrowPath(fileName);
    if (!name) return ERROR_INVALID_NAME;
    const auto path = PosixPath(name->c_str());
    if (!path) return ERROR_PATH_NOT_FOUND;
    if (NamesDesktopEntry(*path)) return ERROR_NOT_SUPPORTED;
    // Only a regular file is read, without waiting for a FIFO's writer.
    const Descriptor file(open(path->c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!file.Valid()) return OpenErrorOf(errno, *path);
    struct stat status;
    if (fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode)) return ERROR_ACCESS_DENIED;
    char chunk[65536];
    for (;;) {
        const ssize_t got = read(file.Get(), chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return ERROR_ACCESS_DENIED;
        if (got == 0) return ERROR_SUCCESS;
        bytes.append(chunk, static_cast<std::size_t>(got));
        if (bytes.size() > kMostBytes) return ERROR_FILE_TOO_LARGE;
    }
}

HRESULT SaveLink(const LinkFields& link, const WideString& fileName) {
    const auto name = NarrowPath(fileName);
    if (!name) return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    const auto path = PosixPath(name->c_str());
    if (!path || path->empty() || path->back() == '/') {
        return HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND);
    }
    const std::string base = path->substr(path->find_last_of('/') + 1);
    const bool desktopEntry = NamesDesktopEntry(base);
    // A desktop entry is a launcher, which desktops start only when it may be
    // run.
    const auto contents =
        desktopEntry ? DesktopEntry(link, base.substr(0, base.size() - kDesktopEntrySuffix.size()))
                     : ShellLinkFile(link);
    if (!contents) return E_INVALIDARG;
    const DWORD error = ReplaceFile(*path, *contents, desktopEntry ? 0755 : 0666);
    return HRESULT_FROM_WIN32(error);
}

class ShellLink final : public IShellLinkA, public IPersistFile, private ReferenceCounted {
public:
    HRESULT QueryInterface(REFIID iid, void** object) override {
        IShellLinkA* link = this;
        IPersistFile* file = this;
        return AnswerQuery(iid, object,
                           {{&IID_IUnknown, link},
                            {&IID_IShellLinkA, link},
                            {&IID_IPersist, file},
                            {&IID_IPersistFile, file}});
    }
    ULONG AddRef() override { return AddReference(); }
    ULONG Release() override { return ReleaseReference(); }

    // ---- IShellLinkA: a null text empties its field, but for the path,
    // which must be given.

    HRESULT GetPath(LPSTR file, int size, WIN32_FIND_DATAA* data, DWORD) override {
        // The target is not looked up: its find data holds its name alone.
        if (data != nullptr) {
            std::memset(data, 0, sizeof *data);
            const std::string name = LastName(AnsiText(fields_.target));
            std::memcpy(data->cFileName, name.data(),
                        std::min(name.size(), sizeof data->cFileName - 1));
        }
        const HRESULT result = Guarded([&] { return CopyOut(fields_.target, file, size); });
        return SUCCEEDED(result) && fields_.target.empty() ? S_FALSE : result;
    }
    HRESULT GetIDList(PIDLIST_ABSOLUTE* list) override {
        if (list != nullptr) *list = nullptr;
        return E_NOTIMPL;  // this system has no shell namespace
    }
    HRESULT SetIDList(PCIDLIST_ABSOLUTE) override { return E_NOTIMPL; }
    HRESULT GetDescription(LPSTR name, int size) override {
        return Guarded([&] { return CopyOut(fields_.description, name, size); });
    }
    HRESULT SetDescription(LPCSTR name) override { return Set(fields_.description, name); }
    HRESULT GetWorkingDirectory(LPSTR folder, int size) override {
        return Guarded([&] { return CopyOut(fields_.workingDirectory, folder, size); });
    }
    HRESULT SetWorkingDirectory(LPCSTR folder) override {
        return Set(fields_.workingDirectory, folder);
    }
    HRESULT GetArguments(LPSTR arguments, int size) override {
        return Guarded([&] { return CopyOut(fields_.arguments, arguments, size); });
    }
    HRESULT SetArguments(LPCSTR arguments) override { return Set(fields_.arguments, arguments); }
    HRESULT GetHotkey(WORD* hotkey) override {
        if (hotkey == nullptr) return E_INVALIDARG;
        *hotkey = fields_.hotkey;
        return S_OK;
    }
    HRESULT SetHotkey(WORD hotkey) override {
        fields_.hotkey = hotkey;
        dirty_ = true;
        return S_OK;
    }
    HRESULT GetShowCmd(int* show) override {
        if (show == nullptr) return E_INVALIDARG;
        *show = fields_.showCommand;
        return S_OK;
    }
    HRESULT SetShowCmd(int show) override {
        fields_.showCommand = show;
        dirty_ = true;
        return S_OK;
    }
    HRESULT GetIconLocation(LPSTR iconPath, int size, int* index) override {
        if (index == nullptr) return E_INVALIDARG;
        *index = fields_.iconIndex;
        return Guarded([&] { return CopyOut(fields_.iconLocation, iconPath, size); });
    }
    HRESULT SetIconLocation(LPCSTR iconPath, int index) override {
        fields_.iconIndex = index;
        return Set(fields_.iconLocation, iconPath);
    }
    HRESULT SetRelativePath(LPCSTR, DWORD) override { return E_NOTIMPL; }
    HRESULT Resolve(HWND, DWORD) override { return E_NOTIMPL; }
    HRESULT SetPath(LPCSTR file) override {
        if (file == nullptr) return E_INVALIDARG;
        return Guarded([&] {
            fields_.target = FullTarget(FromAnsi(file));
            dirty_ = true;
            return S_OK;
        });
    }

    // ---- IPersistFile

    HRESULT GetClassID(CLSID* clsid) override {
        if (clsid == nullptr) return E_POINTER;
        *clsid = CLSID_ShellLink;
        return S_OK;
    }
    HRESULT IsDirty() override { return dirty_ ? S_OK : S_FALSE; }
    // Reads a shell link file, which becomes the current one. A desktop
    // entry is written, never read.
    HRESULT Load(LPCOLESTR fileName, DWORD) override {
        if (fileName == nullptr) return E_INVALIDARG;
        return Guarded([&] {
            const WideString name(fileName);
            std::string bytes;
            if (const DWORD error = ReadLinkFile(name, bytes)) return HRESULT_FROM_WIN32(error);
            const auto link = ReadShellLinkFile(bytes);
            if (!link) return E_FAIL;
            fields_ = *link;
            currentFile_ = name;
            dirty_ = false;
            return S_OK;
        });
    }
    // Saves to fileName, or with none to the current file; remember makes the
    // file the current one.
    HRESULT Save(LPCOLESTR fileName, BOOL remember) override {
        return Guarded([&] {
            const WideString name = fileName != nullptr ? WideString(fileName) : currentFile_;
            if (name.empty()) return E_INVALIDARG;
            const HRESULT result = SaveLink(fields_, name);
            if (SUCCEEDED(result) && remember) {
                currentFile_ = name;
                dirty_ = false;
            }
            return result;
        });
    }
    HRESULT SaveCompleted(LPCOLESTR) override { return S_OK; }
    // The current file; none for a link never saved.
    HRESULT GetCurFile(LPOLESTR* fileName) override {
        if (fileName == nullptr) return E_POINTER;
        *fileName = nullptr;
        if (currentFile_.empty()) return S_FALSE;
        const std::size_t size = currentFile_.size();
        *fileName = static_cast<LPOLESTR>(CoTaskMemAlloc((size + 1) * sizeof(OLECHAR)));
        if (*fileName == nullptr) return E_OUTOFMEMORY;
        std::memcpy(*fileName, currentFile_.data(), size * sizeof(OLECHAR));
        (*fileName)[size] = u'\0';
        return S_OK;
    }

private:
    HRESULT Set(WideString& field, LPCSTR text) {
        return Guarded([&] {
            field = FromAnsi(text);
            dirty_ = true;
            return S_OK;
        });
    }

    LinkFields fields_;
    WideString currentFile_;
    bool dirty_ = false;
};

}  // namespace

HRESULT CreateShellLink(REFIID iid, void** object) {
    auto* link = new (std::nothrow) ShellLink;
    if (link == nullptr) return E_OUTOFMEMORY;
    const HRESULT result = link->QueryInterface(iid, object);
    link->Release();
    return result;
}

}  // namespace Kestrow::Posix

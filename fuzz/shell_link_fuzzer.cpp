// The shell link object over any target, folder, description, icon and
// arguments, in one of a few code sets: a save writes a file that the format's
// reader reads back to the same strings (as the code page reads them at the
// object's narrow interface; the target as the object keeps it, a full path),
// the target's copy in the code page too; a save fails only for a string
// longer than the format holds or a link path that cannot be written, and
// then leaves the old file whole and nothing beside it. The reader, given the
// rest of the bytes as a file, reads nothing past them.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"
#include "platform/posix/com/shell_link.h"
#include "platform/posix/simulation.h"
#include "platform/posix/text/text.h"

using namespace Kestrow;
using namespace Kestrow::Win32;
using Kestrow::Fuzzing::Folder;
namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMostStringUnits = 0xFFFF;
constexpr std::size_t kLinkInfoAt = 0x4C;  // after the header, as no identifier list is written

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The target as the object keeps it: without quotes around it, and a path
// that is not a full one taken from the current folder (a bare name is looked
// for in PATH first, which names an empty folder here).
WideString FullTarget(WideString target) {
    if (target.size() >= 2 && target.front() == u'"' && target.back() == u'"') {
        target = target.substr(1, target.size() - 2);
    }
    const bool hasDrive =
        target.size() >= 2 && target[1] == u':' &&
        ((target[0] >= u'A' && target[0] <= u'Z') || (target[0] >= u'a' && target[0] <= u'z'));
    if (target.empty() || target[0] == u'\\' || target[0] == u'/' || hasDrive) return target;
    for (WCHAR& unit : target) {
        if (unit == u'\\') unit = u'/';
    }
    std::string current = fs::current_path().string();
    if (current.back() != '/') current += '/';
    return Posix::WideText(current, CP_UTF8) + target;
}

// The link path's name in the links folder, and whether a save there can
// succeed.
struct Place {
    const char16_t* name;
    bool writable;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const fs::path links = fs::path(Folder()) / "links";
    static const bool prepared = [] {
        fs::create_directories(links / "taken");
        fs::create_directories(fs::path(Folder()) / "no-programs");
        setenv("PATH", (fs::absolute(Folder()) / "no-programs").c_str(), 1);
        setenv("KESTROW_DRIVE_C", Folder().c_str(), 1);
        return SUCCEEDED(CoInitialize(nullptr));
    }();
    KESTROW_FUZZ_CHECK(prepared);
    FuzzedDataProvider data(bytes, size);
    static const char* const kCodeSets[] = {"UTF-8", "ISO-8859-1", "CP1252", "SHIFT_JIS", "UHC"};
    Simulation::SetCodeSet(data.PickValueInArray(kCodeSets));

    // Narrow text, read by the object up to its first NUL: the target, then
    // the strings. Now and then one of the strings is padded to about as long
    // as the format holds, with ASCII, which every code page converts quickly.
    // (Data that has run out pads none.)
    std::string texts[5];
    for (std::string& text : texts) text = data.ConsumeRandomLengthString(96).c_str();
    const auto lengthened = 31 - data.ConsumeIntegralInRange<std::size_t>(0, 30);
    if (lengthened < std::size(texts)) {
        texts[lengthened].resize(kMostStringUnits - 4 + data.ConsumeIntegralInRange(0, 8), 'x');
    }
    const std::string& target = texts[0];
    const int iconIndex = data.ConsumeIntegral<int>();
    const int showCommand = data.ConsumeIntegral<int>();
    const WORD hotkey = data.ConsumeIntegral<WORD>();
    static const Place kPlaces[] = {
        {u"link.lnk", true},
        {u"taken", false},             // a folder in its place
        {u"missing/link.lnk", false},  // in a folder that is not there
        {u"lone\xD800.lnk", false},    // a name that no file system spells
    };
    const Place place = data.PickValueInArray(kPlaces);
    const bool oldFile = data.ConsumeBool();
    const std::string rest = data.ConsumeRemainingBytesAsString();

    // The reader over any bytes, in a block of exactly their size.
    {
        const std::unique_ptr<char[]> file(new char[rest.size()]);
        std::memcpy(file.get(), rest.data(), rest.size());
        (void)Posix::ReadShellLinkFile(std::string_view(file.get(), rest.size()));
    }

    const fs::path link = links / "link.lnk";
    if (oldFile) Fuzzing::WriteFile(link.string(), rest);
    IShellLinkA* object = nullptr;
    KESTROW_FUZZ_CHECK(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IShellLinkA,
                                        reinterpret_cast<void**>(&object)) == S_OK);
    object->SetPath(target.c_str());
    object->SetWorkingDirectory(texts[1].c_str());
    object->SetDescription(texts[2].c_str());
    object->SetIconLocation(texts[3].c_str(), iconIndex);
    object->SetArguments(texts[4].c_str());
    object->SetShowCmd(showCommand);
    object->SetHotkey(hotkey);
    IPersistFile* file = nullptr;
    KESTROW_FUZZ_CHECK(object->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)) ==
                       S_OK);
    const WideString path = Posix::WideText(links.string() + "/", CP_UTF8) + place.name;
    const HRESULT saved = file->Save(path.c_str(), TRUE);
    file->Release();
    object->Release();

    Posix::LinkFields expected;
    expected.target = FullTarget(Posix::WideText(target, CP_ACP));
    expected.workingDirectory = Posix::WideText(texts[1], CP_ACP);
    expected.description = Posix::WideText(texts[2], CP_ACP);
    expected.iconLocation = Posix::WideText(texts[3], CP_ACP);
    expected.arguments = Posix::WideText(texts[4], CP_ACP);
    expected.iconIndex = iconIndex;
    expected.showCommand = showCommand;
    expected.hotkey = hotkey;
    bool fits = true;
    for (const WideString* text : {&expected.workingDirectory, &expected.description,
                                   &expected.iconLocation, &expected.arguments}) {
        fits = fits && text->size() <= kMostStringUnits;
    }
    KESTROW_FUZZ_CHECK(SUCCEEDED(saved) == (fits && place.writable));

    // What the links folder holds: the link, or what was there before.
    std::set<std::string> left;
    for (const auto& entry : fs::directory_iterator(links)) {
        left.insert(entry.path().filename().string());
    }
    const bool linkThere = SUCCEEDED(saved) || oldFile;
    KESTROW_FUZZ_CHECK(left == (linkThere ? std::set<std::string>{"link.lnk", "taken"}
                                          : std::set<std::string>{"taken"}));
    KESTROW_FUZZ_CHECK(fs::is_empty(links / "taken"));
    if (!SUCCEEDED(saved)) {
        if (oldFile) KESTROW_FUZZ_CHECK(ReadBytes(link) == rest);
        fs::remove(link);
        return 0;
    }

    std::string written = ReadBytes(link);
    fs::remove(link);
    const auto read = Posix::ReadShellLinkFile(written);
    KESTROW_FUZZ_CHECK(read);
    KESTROW_FUZZ_CHECK(read->target == expected.target);
    KESTROW_FUZZ_CHECK(read->workingDirectory == expected.workingDirectory);
    KESTROW_FUZZ_CHECK(read->description == expected.description);
    KESTROW_FUZZ_CHECK(read->iconLocation == expected.iconLocation);
    KESTROW_FUZZ_CHECK(read->arguments == expected.arguments);
    KESTROW_FUZZ_CHECK(read->iconIndex == expected.iconIndex);
    KESTROW_FUZZ_CHECK(read->showCommand == expected.showCommand);
    KESTROW_FUZZ_CHECK(read->hotkey == expected.hotkey);
    if (expected.target.empty()) return 0;

    // A reader of the link information's narrow fields alone (a header of
    // the size without the UTF-16 offsets) finds the target in the code page.
    KESTROW_FUZZ_CHECK(written.size() > kLinkInfoAt + 8);
    written[kLinkInfoAt + 4] = 0x1C;
    const auto narrow = Posix::ReadShellLinkFile(written);
    KESTROW_FUZZ_CHECK(narrow);
    KESTROW_FUZZ_CHECK(narrow->target == Posix::WideText(Posix::AnsiText(expected.target), CP_ACP));
    return 0;
}

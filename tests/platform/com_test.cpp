// The component object runtime's rules, on both platforms: apartments per
// thread, object creation, interfaces and reference counts, and the shell's
// link object as the library fills it. Every test runs on threads of its own,
// which start in no apartment.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/link_support.h"

namespace Kestrow {
namespace {

using namespace Testing;

// An identifier that no class or interface has.
constexpr GUID kUnknown = {
    0x6B1D5E4A, 0x2C3F, 0x4E0B, {0x9A, 0x71, 0x0D, 0x5E, 0x33, 0x8C, 0x42, 0x17}};

HRESULT CreateLinkObject(REFIID iid, void** object) {
    return CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, iid, object);
}

TEST(Apartment, CountsInitialisationsOfOneKindAndRefusesTheOther) {
    OnNewThread([] {
        EXPECT_FALSE(InApartment());
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), RPC_E_CHANGED_MODE);
        CoUninitialize();
        EXPECT_TRUE(InApartment());
        CoUninitialize();
        // The refused one counted nothing: the thread is in no apartment, and
        // may now join the other kind.
        EXPECT_FALSE(InApartment());
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
        EXPECT_EQ(CoInitialize(nullptr), RPC_E_CHANGED_MODE);
        EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED | COINIT_DISABLE_OLE1DDE), S_FALSE);
        CoUninitialize();
        CoUninitialize();
        EXPECT_FALSE(InApartment());
        CoUninitialize();  // one too many changes nothing
        EXPECT_EQ(CoInitialize(nullptr), S_OK);
        CoUninitialize();
    });
}

// Runs body on a new thread while another thread is in the apartment of the
// given kind.
template <typename Body>
void WhileAnotherThreadIsIn(DWORD apartment, Body body) {
    Testing::Event joined, done;
    Testing::BackgroundThread member([&] {
        EXPECT_EQ(CoInitializeEx(nullptr, apartment), S_OK);
        joined.Set();
        done.Wait();
        CoUninitialize();
    });
    joined.Wait();
    OnNewThread(body);
    done.Set();
    member.Join();
}

TEST(Apartment, AThreadInNoneBelongsToTheMultithreadedOneWhileThatHasMembers) {
    WhileAnotherThreadIsIn(COINIT_MULTITHREADED, [] { EXPECT_TRUE(InApartment()); });
    WhileAnotherThreadIsIn(COINIT_APARTMENTTHREADED, [] { EXPECT_FALSE(InApartment()); });
    OnNewThread([] { EXPECT_FALSE(InApartment()); });
}

TEST(CoCreateInstance, NeedsAnApartmentAKnownClassAndAnOfferedInterface) {
    OnNewThread([] {
        void* object = nullptr;
        EXPECT_EQ(CreateLinkObject(IID_IShellLinkA, &object), CO_E_NOTINITIALIZED);
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        EXPECT_EQ(CoCreateInstance(kUnknown, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
                  REGDB_E_CLASSNOTREG);
        EXPECT_EQ(CreateLinkObject(kUnknown, &object), E_NOINTERFACE);
        IUnknown* outer = nullptr;
        ASSERT_EQ(CreateLinkObject(IID_IUnknown, reinterpret_cast<void**>(&outer)), S_OK);
        EXPECT_EQ(
            CoCreateInstance(CLSID_ShellLink, outer, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            CLASS_E_NOAGGREGATION);
        EXPECT_EQ(outer->Release(), 0u);
        CoUninitialize();
    });
}

TEST(LinkObject, CountsItsReferencesAcrossItsInterfaces) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        IShellLinkA* link = nullptr;
        ASSERT_EQ(CreateLinkObject(IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
        EXPECT_EQ(link->AddRef(), 2u);
        EXPECT_EQ(link->Release(), 1u);

        IPersistFile* file = nullptr;
        ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
        IUnknown* fromLink = nullptr;
        IUnknown* fromFile = nullptr;
        ASSERT_EQ(link->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromLink)), S_OK);
        ASSERT_EQ(file->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromFile)), S_OK);
        EXPECT_EQ(fromLink, fromFile) << "one object has one identity";

        void* none = &none;
        EXPECT_EQ(file->QueryInterface(kUnknown, &none), E_NOINTERFACE);
        EXPECT_EQ(none, nullptr);

        // Four references now, on one count.
        EXPECT_EQ(fromFile->Release(), 3u);
        EXPECT_EQ(fromLink->Release(), 2u);
        EXPECT_EQ(file->Release(), 1u);
        EXPECT_EQ(link->Release(), 0u);
        CoUninitialize();
    });
}

// The text that a getter of the link writes, which must succeed.
template <typename Get>
std::string Field(Get get) {
    char text[512] = "untouched";
    EXPECT_EQ(get(text, static_cast<int>(sizeof text)), S_OK);
    return text;
}

// The fields of the app link that the tests set, read back from the object.
void ExpectAppFields(IShellLinkA* link, int iconIndex) {
    char text[512] = {};
    EXPECT_EQ(link->GetPath(text, sizeof text, nullptr, 0), S_OK);
    EXPECT_STREQ(text, "C:\\Apps\\app.exe");
    EXPECT_EQ(Field([&](LPSTR t, int n) { return link->GetWorkingDirectory(t, n); }), "C:\\Apps");
    EXPECT_EQ(Field([&](LPSTR t, int n) { return link->GetDescription(t, n); }), "An app");
    EXPECT_EQ(Field([&](LPSTR t, int n) { return link->GetArguments(t, n); }), "--now \"a b\"");
    int index = -1;
    EXPECT_EQ(link->GetIconLocation(text, sizeof text, &index), S_OK);
    EXPECT_STREQ(text, "C:\\Apps\\app.ico");
    EXPECT_EQ(index, iconIndex);
}

TEST(LinkObject, GivesBackWhatItsSettersTook) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        IShellLinkA* link = nullptr;
        ASSERT_EQ(CreateLinkObject(IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
        char text[512] = "untouched";
        EXPECT_EQ(link->GetPath(text, sizeof text, nullptr, 0), S_FALSE) << "no path yet";
        EXPECT_STREQ(text, "");
        EXPECT_EQ(link->SetPath(nullptr), E_INVALIDARG);

        EXPECT_TRUE(SUCCEEDED(link->SetPath("C:\\Apps\\app.exe")));
        EXPECT_EQ(link->SetWorkingDirectory("C:\\Apps"), S_OK);
        EXPECT_EQ(link->SetDescription("An app"), S_OK);
        EXPECT_EQ(link->SetIconLocation("C:\\Apps\\app.ico", 0), S_OK);
        EXPECT_EQ(link->SetArguments("--now \"a b\""), S_OK);

        ExpectAppFields(link, 0);

        // A null description or argument text empties the field.
        EXPECT_EQ(link->SetDescription(nullptr), S_OK);
        EXPECT_EQ(link->SetArguments(nullptr), S_OK);
        EXPECT_EQ(Field([&](LPSTR t, int n) { return link->GetDescription(t, n); }), "");
        EXPECT_EQ(Field([&](LPSTR t, int n) { return link->GetArguments(t, n); }), "");
        EXPECT_EQ(link->Release(), 0u);
        CoUninitialize();
    });
}

TEST(LinkObject, KeepsItsTargetAsAFullPathWithoutQuotes) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        IShellLinkA* link = nullptr;
        ASSERT_EQ(CreateLinkObject(IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
        IPersistFile* file = nullptr;
        ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
        LPOLESTR current = reinterpret_cast<LPOLESTR>(1);
        EXPECT_EQ(file->GetCurFile(&current), S_FALSE) << "never saved";
        EXPECT_EQ(current, nullptr);

        char text[512] = "untouched";
        WIN32_FIND_DATAA found;
        std::memset(&found, 0x5A, sizeof found);
        ASSERT_TRUE(SUCCEEDED(link->SetPath("\"C:\\nonexistent\\file\"")));
        EXPECT_EQ(link->GetPath(text, sizeof text, &found, 0), S_OK);
        EXPECT_STREQ(text, "C:\\nonexistent\\file");
        EXPECT_STREQ(found.cFileName, "file");

        // A relative target is made whole, from the current folder.
        ASSERT_TRUE(SUCCEEDED(link->SetPath("sub\\dir\\x.exe")));
        EXPECT_EQ(link->GetPath(text, sizeof text, nullptr, 0), S_OK);
        std::string full = text;
        for (char& c : full) c = c == '/' ? '\\' : c;
        const std::string end = "\\sub\\dir\\x.exe";
        EXPECT_TRUE(full.size() > end.size() &&
                    full.compare(full.size() - end.size(), end.size(), end) == 0)
            << text;
        EXPECT_TRUE(full[0] == '\\' || (full.size() > 2 && full[1] == ':' && full[2] == '\\'))
            << text;
        file->Release();
        EXPECT_EQ(link->Release(), 0u);
        CoUninitialize();
    });
}

TEST(LinkObject, LoadsWhatItSaved) {
    OnNewThread([] {
        ASSERT_EQ(CoInitialize(nullptr), S_OK);
        const WideString file = WidePath(LinkFolder("platform_com_test") / "saved.lnk");
        const auto make = [](IShellLinkA*& link, IPersistFile*& persist) {
            ASSERT_EQ(CreateLinkObject(IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
            ASSERT_EQ(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&persist)),
                      S_OK);
        };
        IShellLinkA* saved = nullptr;
        IPersistFile* saver = nullptr;
        make(saved, saver);
        ASSERT_TRUE(SUCCEEDED(saved->SetPath("C:\\Apps\\app.exe")));
        ASSERT_EQ(saved->SetWorkingDirectory("C:\\Apps"), S_OK);
        ASSERT_EQ(saved->SetDescription("An app"), S_OK);
        ASSERT_EQ(saved->SetIconLocation("C:\\Apps\\app.ico", 2), S_OK);
        ASSERT_EQ(saved->SetArguments("--now \"a b\""), S_OK);
        ASSERT_EQ(saver->Save(file.c_str(), TRUE), S_OK);
        saver->Release();
        saved->Release();

        IShellLinkA* link = nullptr;
        IPersistFile* loader = nullptr;
        make(link, loader);
        ASSERT_EQ(loader->Load(file.c_str(), STGM_READ), S_OK);
        ExpectAppFields(link, 2);
        LPOLESTR current = nullptr;
        EXPECT_EQ(loader->GetCurFile(&current), S_OK);
        ASSERT_NE(current, nullptr);
        EXPECT_EQ(WideString(current), file);
        CoTaskMemFree(current);
        // What is no link does not load.
        const WideString text_file = WidePath(LinkFolder("platform_com_test") / "not-a-link.lnk");
        std::ofstream(LinkFolder("platform_com_test") / "not-a-link.lnk") << "plain text";
        EXPECT_TRUE(FAILED(loader->Load(text_file.c_str(), STGM_READ)));
        loader->Release();
        EXPECT_EQ(link->Release(), 0u);
        CoUninitialize();
    });
}

TEST(TaskMemory, GivesBlocksThatHoldWhatIsWritten) {
    for (const SIZE_T bytes : {SIZE_T{0}, SIZE_T{1}, SIZE_T{4096}}) {
        auto* block = static_cast<char*>(CoTaskMemAlloc(bytes));
        ASSERT_NE(block, nullptr) << bytes;
        std::memset(block, 0x5A, bytes);
        CoTaskMemFree(block);
    }
    CoTaskMemFree(nullptr);
}

}  // namespace
}  // namespace Kestrow

// What only the POSIX layer's link object does: desktop entries for a link
// path that ends in ".desktop", started here by GLib's launcher (gio), and
// saves that fail or replace a file without harm.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/posix/com/shell_link.h"
#include "platform/posix/simulation.h"
#include "shell/shell.h"
#include "tests/link_support.h"

namespace Kestrow {
namespace {

using namespace Testing;

const fs::path& Folder() { return LinkFolder("shell_link_posix_test"); }

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Starts the desktop entry with GLib's launcher; the lines that the program
// (child_tool args ...) wrote, one per argument.
std::vector<std::string> Launch(const fs::path& entry) {
    std::string quoted;
    for (const char c : entry.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    // The program inherits the pipe, which ends when both have ended.
    std::FILE* output = popen(("gio launch '" + quoted + "' 2>&1").c_str(), "r");
    EXPECT_NE(output, nullptr);
    if (output == nullptr) return {};
    std::vector<std::string> lines;
    std::string line;
    for (int c; (c = std::fgetc(output)) != EOF;) {
        if (c != '\n') {
            line += static_cast<char>(c);
            continue;
        }
        lines.push_back(line);
        line.clear();
    }
    EXPECT_EQ(pclose(output), 0) << entry;
    return lines;
}

// The program that the entries start, in a folder whose name needs quoting.
fs::path Tool() {
    static const fs::path tool = [] {
        const fs::path folder = Folder() / "tools & $things";
        fs::create_directories(folder);
        fs::copy_file(KESTROW_CHILD_TOOL, folder / "child tool");
        return folder / "child tool";
    }();
    return tool;
}

HRESULT MakeEntry(const fs::path& entry, const WideString& target, const WideString& arguments,
                  const WideString& description = Wide("Starts the tool")) {
    return Locale::CreateLink(target.c_str(), WidePath(entry).c_str(), description.c_str(),
                              WidePath(Folder()).c_str(), Wide("utilities-terminal").c_str(),
                              arguments.c_str());
}

TEST(DesktopEntry, StartsTheTargetWithTheArgumentsAsWindowsSplitsThem) {
    const struct {
        const char* name;
        const char* arguments;
        std::vector<std::string> expected;  // as child_tool prints them
    } cases[] = {
        {"plain", "args one two", {"[one]", "[two]"}},
        {"quoted blanks", "args \"two words\" \"\" end", {"[two words]", "[]", "[end]"}},
        {"what a shell or the entry would read",
         "args 100% %f $HOME `id` ~ a;b a|b a&b (x) * ? # <in >out 'single'",
         {"[100%]", "[%f]", "[$HOME]", "[`id`]", "[~]", "[a;b]", "[a|b]", "[a&b]", "[(x)]", "[*]",
          "[?]", "[#]", "[<in]", "[>out]", "['single']"}},
        {"backslashes and quotes", "args back\\slash \"q\\\"uote\" 2\\\\\\\"x trail\\",
         {"[back\\slash]", "[q\"uote]", "[2\\\"x]", "[trail\\]"}},
        {"a tab inside quotes", "args \"a\tb\"", {"[a\tb]"}},
    };
    for (const auto& c : cases) {
        const fs::path entry = Folder() / (std::string(c.name) + ".desktop");
        ASSERT_EQ(MakeEntry(entry, WidePath(Tool()), Wide(c.arguments)), S_OK) << c.name;
        std::vector<std::string> expected = c.expected;
        EXPECT_EQ(Launch(entry), expected) << c.name << ":\n" << ReadText(entry);
    }
}

TEST(DesktopEntry, NamesItselfAfterTheFileAndTakesWindowsPathsThroughTheDrives) {
    const fs::path drive = Folder() / "drive c";
    fs::create_directories(drive / "Program Files" / "Demo");
    ASSERT_EQ(setenv("KESTROW_DRIVE_C", drive.c_str(), 1), 0);
    const fs::path entry = Folder() / "My Demo.desktop";
    const WideString description = Units(u" Gr\u00FC\u00DFe\nfrom the demo\\");

    ASSERT_EQ(Locale::CreateLink(Wide("C:\\Program Files\\Demo\\demo.exe").c_str(),
                                 WidePath(entry).c_str(), description.c_str(),
                                 Wide("C:\\Program Files\\Demo").c_str(),
                                 Wide("C:\\Program Files\\Demo\\demo.png").c_str(),
                                 Wide("--fast").c_str()),
              S_OK);
    unsetenv("KESTROW_DRIVE_C");

    const std::string place = drive.string() + "/Program Files/Demo";
    EXPECT_EQ(ReadText(entry), "[Desktop Entry]\n"
                               "Type=Application\n"
                               "Name=My Demo\n"
                               "Comment=\\sGr\xC3\xBC\xC3\x9F" "e\\nfrom the demo\\\\\n"
                               "Exec=\"" + place + "/demo.exe\" --fast\n"
                               "Path=" + place + "\n"
                               "Icon=" + place + "/demo.png\n");
    // Desktops start only launchers that may be run.
    EXPECT_NE(fs::status(entry).permissions() & fs::perms::owner_exec, fs::perms::none);
}

TEST(DesktopEntry, WritesEachProgramAsAFullPathThatAReaderTakesWhole) {
    const struct {
        const char* name;
        WideString target, folder;
        std::string exec, path;  // the lines' values
    } cases[] = {
        // Drive C: of "/" names the root, whose paths have one slash.
        {"drive-c", Wide("C:\\usr\\bin\\env"), Wide("C:\\tmp"), "/usr/bin/env", "/tmp"},
        {"equals", Wide("/tmp/a=b/prog"), Wide("/tmp"), "\"/tmp/a=b/prog\"", "/tmp"},
        {"quoted", Wide("\"C:\\usr\\bin\\env\""), Wide("/tmp"), "/usr/bin/env", "/tmp"},
        {"relative", Wide("sub\\dir\\x.exe"), Wide("/tmp"),
         fs::current_path().string() + "/sub/dir/x.exe", "/tmp"},
    };
    ASSERT_EQ(unsetenv("KESTROW_DRIVE_C"), 0);
    for (const auto& c : cases) {
        const fs::path entry = Folder() / (std::string(c.name) + ".desktop");
        ASSERT_EQ(Locale::CreateLink(c.target.c_str(), WidePath(entry).c_str(), nullptr,
                                     c.folder.c_str(), nullptr, nullptr),
                  S_OK)
            << c.name;
        EXPECT_EQ(ReadText(entry), "[Desktop Entry]\nType=Application\nName=" +
                                       std::string(c.name) + "\nExec=" + c.exec +
                                       "\nPath=" + c.path + "\n")
            << c.name;
    }
    // And in a shell link, whose local path is a full one, without quotes.
    const fs::path link = Folder() / "relative.lnk";
    ASSERT_EQ(Locale::CreateLink(u"sub\\dir\\x.exe", WidePath(link).c_str(), nullptr, u"/tmp",
                                 nullptr, nullptr),
              S_OK);
    ExpectLinkFields(link, {fs::current_path().string() + "/sub/dir/x.exe", "", "/tmp", "", ""});
    // A relative name in a code page other than UTF-8 keeps its characters:
    // only the current folder is put before it.
    Simulation::SetCodeSet("ISO-8859-1");
    const fs::path latin = Folder() / "latin.lnk";
    const HRESULT saved = Locale::CreateLink(u"sub\\caf\u00E9.exe", WidePath(latin).c_str(),
                                             nullptr, u"/tmp", nullptr, nullptr);
    Simulation::ResetCodeSet();
    ASSERT_EQ(saved, S_OK);
    const auto read = Posix::ReadShellLinkFile(ReadText(latin));
    ASSERT_TRUE(read);
    EXPECT_TRUE(read->target == Wide(fs::current_path().string() + "/sub/") + u"caf\u00E9.exe");
    fs::remove(latin);  // lnkinfo, which reads the links left, takes no code page
    const fs::path quoted = Folder() / "quoted.lnk";
    ASSERT_EQ(Locale::CreateLink(u"\"C:\\nonexistent\\file\"", WidePath(quoted).c_str(), nullptr,
                                 u"/tmp", nullptr, nullptr),
              S_OK);
    ExpectLinkFields(quoted, {"C:\\nonexistent\\file", "", "/tmp", "", ""});
}

// A lone surrogate has no UTF-8: an entry that spelt it as U+FFFD would start
// another program, with another argument or in another folder. Only a shell
// link file can give the object such text (its narrow setters cannot), so the
// object loads one, and its save as a desktop entry fails and writes nothing.
TEST(DesktopEntry, RefusesTextThatUtf8CannotSpell) {
    const WideString lone = Units(u"/tmp/a") + WCHAR(0xD800);
    const struct {
        const char* name;
        WideString Posix::LinkFields::*field;
    } cases[] = {
        {"target", &Posix::LinkFields::target},
        {"arguments", &Posix::LinkFields::arguments},
        {"folder", &Posix::LinkFields::workingDirectory},
        {"icon", &Posix::LinkFields::iconLocation},
        {"description", &Posix::LinkFields::description},
    };
    ASSERT_EQ(CoInitialize(nullptr), S_OK);
    for (const auto& c : cases) {
        Posix::LinkFields fields;
        fields.target = Wide("/usr/bin/env");
        fields.*c.field = lone;
        const fs::path source = Folder() / (std::string("lone-") + c.name + ".source");
        std::ofstream(source, std::ios::binary) << *Posix::ShellLinkFile(fields);

        IPersistFile* file = nullptr;
        ASSERT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IPersistFile,
                                   reinterpret_cast<void**>(&file)),
                  S_OK);
        EXPECT_EQ(file->Load(WidePath(source).c_str(), STGM_READ), S_OK) << c.name;
        const fs::path entry = Folder() / (std::string("lone-") + c.name + ".desktop");
        EXPECT_EQ(file->Save(WidePath(entry).c_str(), TRUE), E_INVALIDARG) << c.name;
        EXPECT_FALSE(fs::exists(entry)) << c.name;
        file->Release();
        fs::remove(source);
    }
    CoUninitialize();
}

// A save that fails leaves the folder as it was: no link, no part of one.
TEST(LinkObject, AFailedSaveChangesNothing) {
    const WideString longText(70000, u'x');
    const struct {
        const char* name;
        WideString link;  // in the case's own folder
        const WCHAR* target;
        const WCHAR* description;
        HRESULT expected;
    } cases[] = {
        {"a folder in place of the link", Wide("taken"), u"C:\\app.exe", u"d",
         HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED)},
        {"a file in place of the folder", Wide("file/link.lnk"), u"C:\\app.exe", u"d",
         HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND)},
        {"a name with a lone surrogate", Wide("bad") + WCHAR(0xD800) + Wide(".lnk"), u"C:\\app.exe",
         u"d", HRESULT_FROM_WIN32(ERROR_INVALID_NAME)},
        {"a text longer than the format holds", Wide("long.lnk"), u"C:\\app.exe",
         longText.c_str(), E_INVALIDARG},
        {"a desktop entry without a target", Wide("none.desktop"), nullptr, u"d", E_INVALIDARG},
        {"a desktop entry with a control character", Wide("bell.desktop"), u"/usr/bin/env",
         u"ring \a", E_INVALIDARG},
    };
    for (const auto& c : cases) {
        const fs::path folder = Folder() / c.name;
        fs::create_directories(folder / "taken");
        std::ofstream(folder / "file") << "a file";
        EXPECT_EQ(Locale::CreateLink(c.target, (WidePath(folder) + u"/" + c.link).c_str(),
                                     c.description, Wide("/").c_str(), nullptr, nullptr),
                  c.expected)
            << c.name;
        std::set<std::string> left;
        for (const auto& file : fs::directory_iterator(folder)) {
            left.insert(file.path().filename().string());
        }
        EXPECT_EQ(left, (std::set<std::string>{"file", "taken"})) << c.name;
        EXPECT_TRUE(fs::is_empty(folder / "taken")) << c.name;
    }
    EXPECT_EQ(Locale::CreateLink(u"C:\\app.exe", u"Q:\\link.lnk", nullptr, nullptr, nullptr,
                                 nullptr),
              HRESULT_FROM_WIN32(ERROR_PATH_NOT_FOUND))
        << "a drive that is not mapped";
}

TEST(LinkObject, ReplacesWhatIsAtTheLinkPathWithoutFollowingIt) {
    const fs::path folder = Folder() / "replace";
    fs::create_directories(folder);
    const fs::path victim = folder / "victim.txt";
    std::ofstream(victim) << "keep me";
    const fs::path link = folder / "planted.lnk";
    fs::create_symlink(victim, link);

    ASSERT_EQ(Locale::CreateLink(u"C:\\app.exe", WidePath(link).c_str(), u"d", u"C:\\", nullptr,
                                 nullptr),
              S_OK);
    EXPECT_FALSE(fs::is_symlink(link));
    EXPECT_TRUE(fs::is_regular_file(link));
    EXPECT_EQ(ReadText(victim), "keep me");
    ExpectLinkFields(link, {"C:\\app.exe", "d", "C:\\", "", ""});
}

TEST(LinkObject, ASavedAgainLinkKeepsItsMode) {
    const fs::path folder = Folder() / "mode";
    fs::create_directories(folder);
    for (const char* name : {"private.lnk", "private.desktop"}) {
        const fs::path link = folder / name;
        ASSERT_EQ(Locale::CreateLink(u"/usr/bin/env", WidePath(link).c_str(), u"d", u"/", nullptr,
                                     nullptr),
                  S_OK);
        ASSERT_EQ(chmod(link.c_str(), 0600), 0);
        ASSERT_EQ(Locale::CreateLink(u"/usr/bin/env", WidePath(link).c_str(), u"again", u"/",
                                     nullptr, nullptr),
                  S_OK);
        struct stat status;
        ASSERT_EQ(stat(link.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 07777, 0600u) << name;
    }
    ExpectLinkFields(folder / "private.lnk", {"/usr/bin/env", "again", "/", "", ""});
}

TEST(LinkObject, NeverSavesBelowALinkOfAnotherUsers) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's link";
    // In a sticky shared folder, another user's link "desk" to the victim's
    // folder.
    const fs::path root = fs::path(KESTROW_TEST_FOLDER) / "planted-desk";
    fs::remove_all(root);
    const fs::path shared = root / "shared", victim = root / "victim";
    fs::create_directories(shared);
    fs::create_directories(victim);
    chmod(shared.c_str(), 01777);
    const fs::path desk = shared / "desk";
    fs::create_directory_symlink(victim, desk);
    ASSERT_EQ(lchown(desk.c_str(), 65534, 65534), 0);
    for (const char* name : {"x.lnk", "x.desktop"}) {
        EXPECT_EQ(Locale::CreateLink(u"/usr/bin/env", WidePath(desk / name).c_str(), u"d", u"/",
                                     nullptr, nullptr),
                  HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED))
            << name;
    }
    EXPECT_TRUE(fs::is_empty(victim));
    // The user's own link is followed.
    ASSERT_EQ(lchown(desk.c_str(), 0, 0), 0);
    EXPECT_EQ(Locale::CreateLink(u"/usr/bin/env", WidePath(desk / "x.lnk").c_str(), u"d", u"/",
                                 nullptr, nullptr),
              S_OK);
    EXPECT_TRUE(fs::is_regular_file(victim / "x.lnk"));
    fs::remove_all(root);
}

}  // namespace
}  // namespace Kestrow

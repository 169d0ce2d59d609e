// The C runtime and shell helpers that the workers call, on both platforms.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "tests/text.h"

namespace Kestrow {
namespace {

using Testing::Wide;

TEST(SplitPath, GivesDriveFolderNameAndExtension) {
    struct Case {
        const char* path;
        const char* drive;
        const char* folder;
        const char* name;
        const char* extension;
    };
    const Case cases[] = {
        {"C:\\App\\host.exe", "C:", "\\App\\", "host", ".exe"},
        {"C:\\host.exe", "C:", "\\", "host", ".exe"},
        {"/usr/lib/kestrow/host", "", "/usr/lib/kestrow/", "host", ""},
        {"D:name.tar.gz", "D:", "", "name.tar", ".gz"},
        {"C:\\dir.d\\file", "C:", "\\dir.d\\", "file", ""},
        {"", "", "", "", ""},
    };
    for (const auto& c : cases) {
        char drive[_MAX_DRIVE + 1], folder[_MAX_DIR], name[_MAX_FNAME], extension[_MAX_EXT];
        _splitpath(c.path, drive, folder, name, extension);
        EXPECT_STREQ(drive, c.drive) << c.path;
        EXPECT_STREQ(folder, c.folder) << c.path;
        EXPECT_STREQ(name, c.name) << c.path;
        EXPECT_STREQ(extension, c.extension) << c.path;
    }
    char folderOnly[_MAX_DIR];
    _splitpath("C:\\App\\host.exe", nullptr, folderOnly, nullptr, nullptr);
    EXPECT_STREQ(folderOnly, "\\App\\");
}

TEST(MbsNbCpy, CopiesAtMostCountBytesAndPadsShorterText) {
    unsigned char target[6];
    std::memset(target, '#', sizeof target);
    _mbsnbcpy(target, reinterpret_cast<const unsigned char*>("en-us"), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 3), "en#");
    std::memset(target, '#', sizeof target);
    _mbsnbcpy(target, reinterpret_cast<const unsigned char*>("e"), 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(target), 3), std::string("e\0#", 3));
}

TEST(WcsICmp, FoldsTheCaseOfAsciiLettersOnly) {
    const WideString upper = Wide("SWITZERLAND"), lower = Wide("switzerland");
    EXPECT_EQ(_wcsicmp(upper.c_str(), lower.c_str()), 0);
    EXPECT_LT(_wcsicmp(Wide("Austria").c_str(), Wide("germany").c_str()), 0);
    EXPECT_GT(_wcsicmp(Wide("b").c_str(), Wide("A").c_str()), 0);
    EXPECT_NE(_wcsicmp(Wide("ab").c_str(), Wide("a").c_str()), 0);
    const WideString a = Wide("abc");
    EXPECT_EQ(_wcsicmp(a.c_str(), a.c_str()), 0);
}

TEST(StrRChr, FindsTheLastOccurrence) {
    char text[] = "A-B-C#D";
    EXPECT_EQ(StrRChrA(text, nullptr, '-'), text + 3);
    EXPECT_EQ(StrRChrA(text, nullptr, '#'), text + 5);
    EXPECT_EQ(StrRChrA(text, text + 2, '-'), text + 1);
    EXPECT_EQ(StrRChrA(text, text + 3, '-'), text + 3);  // the end is part of the range
    EXPECT_EQ(StrRChrA(text, nullptr, '/'), nullptr);
}

TEST(StrTrim, RemovesTheSetFromBothEnds) {
    const std::pair<const char*, const char*> cases[] = {
        {"06-15-2009 14:03:07 UTC", "06-15-2009 14:03:07"},
        {"UTC", ""},
        {"  CUT value TUC ", "value"},
        {"unchanged", "unchanged"},
    };
    for (const auto& [before, after] : cases) {
        char text[64];
        std::strcpy(text, before);
        EXPECT_EQ(StrTrimA(text, "UTC ") != FALSE, std::strcmp(before, after) != 0) << before;
        EXPECT_STREQ(text, after) << before;
    }
}

TEST(LStrLenW, CountsUnitsAndTakesNull) {
    EXPECT_EQ(lstrlenW(Wide("Zurich").c_str()), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(SystemTime, IsTheCurrentUtcTime) {
    SYSTEMTIME now;
    std::memset(&now, 0, sizeof now);
    GetSystemTime(&now);
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
    EXPECT_GE(now.wDay, 1);
    EXPECT_LE(now.wDay, 31);
    EXPECT_LE(now.wHour, 23);
    EXPECT_LE(now.wMinute, 59);
    EXPECT_LE(now.wSecond, 60);
}

}  // namespace
}  // namespace Kestrow

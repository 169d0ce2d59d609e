// The C runtime and shell helpers that the workers call, on both platforms.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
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
    struct Case {
        WideString a, b;
        int sign;  // of the comparison
    };
    const Case cases[] = {
        {Wide("SWITZERLAND"), Wide("switzerland"), 0},
        {Wide("abc"), Wide("abc"), 0},
        {Wide("Austria"), Wide("germany"), -1},
        {Wide("b"), Wide("A"), 1},
        {Wide("ab"), Wide("a"), 1},
        {WideString{0xC5, u'L', u'A', u'N', u'D'}, WideString{0xC5, u'l', u'a', u'n', u'd'}, 0},
        {WideString{0xC5}, WideString{0xE5}, -1},  // \u00C5 and \u00E5 differ: no folding
        {WideString{0xE5}, WideString{0xC5}, 1},
    };
    for (const auto& c : cases) {
        const int result = _wcsicmp(c.a.c_str(), c.b.c_str());
        EXPECT_EQ((result > 0) - (result < 0), c.sign)
            << Testing::Utf8(c.a) << " " << Testing::Utf8(c.b);
    }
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
    // Every start within a block of eight units and every length to past
    // four blocks, with units after the NUL; some units have a zero byte.
    alignas(16) WCHAR text[64];
    for (int start = 0; start < 8; ++start) {
        for (int length = 0; length <= 40; ++length) {
            for (int i = 0; i < 64; ++i) text[i] = i % 3 == 0 ? WCHAR{0x0100} : WCHAR{'a'};
            text[start + length] = 0;
            EXPECT_EQ(lstrlenW(text + start), length) << start;
        }
    }
    EXPECT_EQ(lstrlenW(KESTROW_WIDE("Z\u00FCrich")), 6);
    EXPECT_EQ(lstrlenW(nullptr), 0);
}

TEST(SystemTime, IsTheCLibrarysUtcTime) {
    // The C library's time before and after: the system time is one of the
    // seconds between, to the field.
    const std::time_t before = std::time(nullptr);
    SYSTEMTIME now;
    std::memset(&now, 0, sizeof now);
    GetSystemTime(&now);
    const std::time_t after = std::time(nullptr);

    bool matched = false;
    for (std::time_t second = before; second <= after && !matched; ++second) {
        const std::tm utc = *std::gmtime(&second);
        matched = now.wYear == utc.tm_year + 1900 && now.wMonth == utc.tm_mon + 1 &&
                  now.wDay == utc.tm_mday && now.wDayOfWeek == utc.tm_wday &&
                  now.wHour == utc.tm_hour && now.wMinute == utc.tm_min &&
                  now.wSecond == utc.tm_sec;
    }
    EXPECT_TRUE(matched) << now.wYear << "-" << now.wMonth << "-" << now.wDay << " " << now.wHour
                         << ":" << now.wMinute << ":" << now.wSecond << ", C library "
                         << std::asctime(std::gmtime(&before));
    EXPECT_LT(now.wMilliseconds, 1000);
}

}  // namespace
}  // namespace Kestrow

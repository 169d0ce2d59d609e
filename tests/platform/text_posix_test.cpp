// The POSIX layer's narrow text: the C locale's codeset, where Windows' rules
// differ from Wine's.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <memory>
#include <string>

#include "platform/platform.h"
#include "platform/posix/simulation.h"
#include "tests/text.h"

namespace Kestrow {
namespace {

using Testing::Wide;

TEST(PosixText, ThePlainCLocaleCountsAsUtf8) {
    std::setlocale(LC_ALL, "C");
    EXPECT_EQ(GetACP(), CP_UTF8);
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, "Z\xC3\xBC", -1, wide, 8), 3);
    EXPECT_EQ(WideString(wide), (WideString{u'Z', 0xFC}));
    char narrow[8] = {};
    BOOL usedDefault = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_THREAD_ACP, 0, Wide("ab").c_str(), -1, narrow, 8, nullptr,
                                  &usedDefault),
              3);
    EXPECT_STREQ(narrow, "ab");
    EXPECT_FALSE(usedDefault);
}

TEST(PosixText, Utf8RefusesADefaultCharacterAsWindowsDoes) {
    char out[8];
    const char star = '*';
    const WideString x = Wide("x");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, x.c_str(), -1, out, 8, &star, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(PosixText, UndecodableSequencesFollowUnicodesRecommendedPractice) {
    // Wine reads the second byte of these as a continuation and answers one
    // replacement fewer; Unicode's practice ends the sequence at the lead
    // byte, whose second byte is out of its range.
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xED\xA0\x80", 3, wide, 8), 3);      // a surrogate
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF4\x90\x80\x80", 4, wide, 8), 4);  // > U+10FFFF
    EXPECT_EQ(WideString(wide, 4), WideString(4, 0xFFFD));
}

TEST(PosixText, WhatFollowsAnUndecodableSequenceOfAnotherCodePageIsKept) {
    // The C library's decoder of code page 949 steps over some undefined
    // pairs, such as A2 E8, before it reports them.
    const WCHAR r = 0xFFFD;
    const struct {
        std::string narrow;
        int bytes;
        WideString expected;
    } cases[] = {
        {"\xA2\xE8XY", 4, {r, u'X', u'Y'}},  // the pair, then text
        {"X\xA2\xE8", -1, {u'X', r, 0}},     // the NUL is counted
        {"\xFFXY", 3, {r, u'X', u'Y'}},      // a byte that no character starts with
        {"\xA2\xE8\xFFX", 4, {r, r, u'X'}},  // the pair, then such a byte
        {"\xA1\xA1\xA2", 3, {0x3000, r}},    // a pair cut short at the end
    };
    for (const auto& c : cases) {
        WCHAR wide[8] = {};
        const int units = MultiByteToWideChar(949, 0, c.narrow.c_str(), c.bytes, wide, 8);
        EXPECT_EQ(WideString(wide, static_cast<std::size_t>(std::max(units, 0))), c.expected)
            << Testing::Utf8(c.expected);
    }
    WCHAR wide[8] = {};
    EXPECT_EQ(MultiByteToWideChar(949, MB_ERR_INVALID_CHARS, "\xA2\xE8XY", 4, wide, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
}

TEST(PosixText, TheLengthOfUtf16TextNeverReadsPastThePageOfItsNul) {
    // The NUL is the last unit before a page that may not be read, and the
    // text starts at every place within a block of eight units; then the
    // same texts in heap blocks of exactly their size.
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* pages =
        mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(pages, MAP_FAILED);
    ASSERT_EQ(mprotect(static_cast<char*>(pages) + page, page, PROT_NONE), 0);
    WCHAR* const nul = reinterpret_cast<WCHAR*>(static_cast<char*>(pages) + page) - 1;
    for (int length = 0; length <= 40; ++length) {
        WCHAR* const text = nul - length;
        std::fill(text, nul, WCHAR{'a'});
        *nul = 0;
        EXPECT_EQ(lstrlenW(text), length);
        BSTR copy = SysAllocString(text);
        EXPECT_EQ(SysStringLen(copy), static_cast<UINT>(length));
        SysFreeString(copy);

        const std::unique_ptr<WCHAR[]> exact(new WCHAR[static_cast<std::size_t>(length) + 1]);
        std::copy(text, nul + 1, exact.get());
        EXPECT_EQ(lstrlenW(exact.get()), length);
    }
    munmap(pages, 2 * page);
}

TEST(PosixText, TextEndingInItsNulAnswersWithANulInEveryCodeSet) {
    // In UTF-7 and the ISO-2022 code sets a NUL byte after the text does not
    // read as a NUL, and in UTF-16 it is half of a unit; a NUL unit would be
    // written inside UTF-7's encoded text. Windows ends each answer with a
    // NUL all the same, and a text written so reads back as it was.
    const struct {
        const char* codeSet;
        const char* narrow;
        WideString text;
    } cases[] = {
        {"UTF-7", "A+ZeVnLIqe-", WideString{u'A', 0x65E5, 0x672C, 0x8A9E}},
        {"UTF-7", "Chad", Wide("Chad")},
        {"ISO-2022-KR", "Chad", Wide("Chad")},
        {"UTF-16LE", "C\001A\001", WideString{0x0143, 0x0141}},
    };
    for (const auto& c : cases) {
        Simulation::SetCodeSet(c.codeSet);
        WCHAR wide[16];
        std::fill(std::begin(wide), std::end(wide), WCHAR{0x7777});
        const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, c.narrow, -1, wide, 16);
        ASSERT_GT(units, 0) << c.codeSet << " " << c.narrow;
        EXPECT_EQ(wide[units - 1], 0) << c.codeSet << " " << c.narrow;
        EXPECT_EQ(WideString(wide, static_cast<std::size_t>(units - 1)), c.text)
            << c.codeSet << " " << c.narrow;
        EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, c.narrow, -1, nullptr, 0), units);

        char narrow[32];
        std::fill(std::begin(narrow), std::end(narrow), 'x');
        const int bytes =
            WideCharToMultiByte(CP_THREAD_ACP, 0, c.text.c_str(), -1, narrow, 32, nullptr, nullptr);
        ASSERT_GT(bytes, 0) << c.codeSet << " " << c.narrow;
        EXPECT_EQ(narrow[bytes - 1], '\0') << c.codeSet << " " << c.narrow;
        EXPECT_EQ(MultiByteToWideChar(CP_THREAD_ACP, 0, narrow, -1, wide, 16), units)
            << c.codeSet << " " << c.narrow;
        EXPECT_EQ(WideString(wide), c.text) << c.codeSet << " " << c.narrow;
    }
    Simulation::ResetCodeSet();
}

TEST(PosixText, TestsCanNameTheCodeSetOfNarrowText) {
    Simulation::SetCodeSet("ISO-8859-1");
    EXPECT_EQ(GetACP(), 28591u);
    char narrow[8] = {};
    const WideString text{u'Z', 0xFC, 0x2019};
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, text.c_str(), -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "Z\xFC?");
    Simulation::ResetCodeSet();
    EXPECT_EQ(GetACP(), CP_UTF8);
}

}  // namespace
}  // namespace Kestrow

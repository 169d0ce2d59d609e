// Conversion between narrow text and UTF-16 in explicit code pages, on both
// platforms.
#include "tests/text.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/platform.h"

namespace Kestrow {
namespace {

using Testing::Wide;

WideString ToWide(UINT codePage, const std::string& narrow, DWORD flags = 0) {
    const int units = MultiByteToWideChar(codePage, flags, narrow.data(),
                                          static_cast<int>(narrow.size()), nullptr, 0);
    WideString wide(static_cast<std::size_t>(units), WCHAR{0});
    if (units > 0) {
        MultiByteToWideChar(codePage, flags, narrow.data(), static_cast<int>(narrow.size()),
                            wide.data(), units);
    }
    return wide;
}

std::string ToNarrow(UINT codePage, const WideString& wide, const char* defaultChar = nullptr,
                     BOOL* usedDefault = nullptr) {
    const int bytes = WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()),
                                          nullptr, 0, defaultChar, usedDefault);
    std::string narrow(static_cast<std::size_t>(bytes), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(codePage, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(),
                            bytes, defaultChar, usedDefault);
    }
    return narrow;
}

TEST(TextConversion, RoundTripsUtf8AndCountsTheTerminatorOfNulTerminatedText) {
    const std::string zurich = "Z\xC3\xBCrich \xE2\x82\xAC \xF0\x9F\x98\x80";
    const WideString wide = ToWide(CP_UTF8, zurich);
    EXPECT_EQ(wide,
              (WideString{u'Z', 0xFC, u'r', u'i', u'c', u'h', u' ', 0x20AC, u' ', 0xD83D, 0xDE00}));
    EXPECT_EQ(ToNarrow(CP_UTF8, wide), zurich);

    WCHAR buffer[16];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buffer, 16), 4);
    EXPECT_EQ(WideString(buffer), Wide("abc"));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", -1, buffer, 3), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 0, buffer, 16), 0);

    char narrow[8];
    const WideString abc = Wide("abc");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, abc.c_str(), -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "abc");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, abc.c_str(), -1, narrow, 3, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(TextConversion, BytesThatAreNotUtf8BecomeTheReplacementCharacterOrAnError) {
    EXPECT_EQ(ToWide(CP_UTF8,
                     "a\xFF"
                     "b"),
              (WideString{u'a', 0xFFFD, u'b'}));
    WCHAR buffer[8];
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xFF", 2, buffer, 8), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(ToNarrow(CP_UTF8, WideString{u'a', 0xD800, u'b'}),
              "a\xEF\xBF\xBD"
              "b");
}

TEST(TextConversion, EachMaximalPartOfAnIllFormedSequenceBecomesOneReplacement) {
    const WCHAR r = 0xFFFD;
    const std::pair<std::string, WideString> cases[] = {
        {"\xE2\x82", {r}},           // a character cut short
        {"\xE2\x82x", {r, u'x'}},    // ... and what follows
        {"\xC0\xAF", {r, r}},        // an overlong form
        {"\xF0\x9F\x98", {r}},       // four bytes cut to three
        {"\x80\xBF", {r, r}},        // continuation bytes alone
        {"\xE0\xA0\x80", {0x0800}},  // the first three-byte character
    };
    for (const auto& [narrow, expected] : cases) {
        EXPECT_EQ(ToWide(CP_UTF8, narrow), expected) << Testing::Utf8(expected);
    }
}

TEST(TextConversion, ACodePageThatCannotHoldACharacterUsesItsDefault) {
    EXPECT_EQ(ToWide(1252, "caf\xE9 \x80"), (WideString{u'c', u'a', u'f', 0xE9, u' ', 0x20AC}));
    BOOL usedDefault = FALSE;
    EXPECT_EQ(ToNarrow(1252, WideString{u'a', 0xE9, 0x4E2D}, nullptr, &usedDefault), "a\xE9?");
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(ToNarrow(1252, WideString{0x4E2D, u'b'}, "*"), "*b");
    usedDefault = TRUE;
    ToNarrow(1252, Wide("plain"), nullptr, &usedDefault);
    EXPECT_FALSE(usedDefault);
}

}  // namespace
}  // namespace Kestrow

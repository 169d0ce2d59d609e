// The POSIX layer's narrow text: the C locale's codeset, where Windows' rules
// differ from Wine's.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "platform/platform.h"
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
}

TEST(PosixText, Utf8RefusesADefaultCharacterAsWindowsDoes) {
    char out[8];
    const char star = '*';
    const WideString x = Wide("x");
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, x.c_str(), -1, out, 8, &star, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

}  // namespace
}  // namespace Kestrow

// The operating-system code against the real version services under Wine,
// which reports the Windows version named by KESTROW_WINE_VERSION.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <kestrow/ManagedLocale.h>
#include "platform/platform.h"

namespace Kestrow {
namespace {

struct ConfiguredVersion {
    const char* name;
    DWORD major;
    DWORD minor;
};

constexpr ConfiguredVersion kVersions[] = {
    {"win2k", 5, 0}, {"winxp", 5, 1}, {"win2003", 5, 2}, {"vista", 6, 0}, {"win7", 6, 1}};

// The Vista editions that have codes: 32-bit code, 64-bit code.
struct VistaEdition {
    DWORD productType;
    DWORD code32;
    DWORD code64;
};

constexpr VistaEdition kVistaEditions[] = {
    {PRODUCT_ULTIMATE, 50, 51},     {PRODUCT_HOME_BASIC, 46, 47}, {PRODUCT_HOME_PREMIUM, 48, 49},
    {PRODUCT_HOME_BASIC_N, 46, 47}, {PRODUCT_BUSINESS, 52, 53},   {PRODUCT_STARTER, 54, 98},
    {PRODUCT_BUSINESS_N, 52, 53},
};

TEST(OsValueUnderWine, IsTheCodeOfWhatTheConfiguredVersionReports) {
    const char* configured = std::getenv("KESTROW_WINE_VERSION");
    ASSERT_NE(configured, nullptr) << "run through with-wine-version.sh";
    const ConfiguredVersion* expectedVersion = nullptr;
    for (const auto& v : kVersions) {
        if (std::strcmp(v.name, configured) == 0) expectedVersion = &v;
    }
    ASSERT_NE(expectedVersion, nullptr) << configured;

    OSVERSIONINFOEXA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    ASSERT_TRUE(GetVersionExA(reinterpret_cast<OSVERSIONINFOA*>(&version)));
    ASSERT_EQ(version.dwPlatformId, VER_PLATFORM_WIN32_NT);
    ASSERT_EQ(version.dwMajorVersion, expectedVersion->major) << "Wine ignored the version setting";
    ASSERT_EQ(version.dwMinorVersion, expectedVersion->minor);

    DWORD productType = PRODUCT_UNDEFINED;
    const BOOL productKnown = GetProductInfo(6, 0, 0, 0, &productType);
    BOOL wow64 = FALSE;
    IsWow64Process(GetCurrentProcess(), &wow64);
    // The system's own processor, which a 32-bit process under WOW64 is told
    // too: any but the 32-bit x86 one is a 64-bit system's.
    SYSTEM_INFO system;
    GetNativeSystemInfo(&system);
    const bool system64Bit = system.wProcessorArchitecture != PROCESSOR_ARCHITECTURE_INTEL;
    const int mediaCenter = GetSystemMetrics(SM_MEDIACENTER);

    DWORD expected = 98;
    if (version.dwMajorVersion == 5 && version.dwMinorVersion == 1) {
        expected = (version.wSuiteMask & VER_SUITE_PERSONAL) ? 11 : mediaCenter ? 29 : 12;
    } else if (version.dwMajorVersion == 6 && version.dwMinorVersion == 0 && productKnown) {
        for (const auto& edition : kVistaEditions) {
            if (edition.productType == productType)
                expected = system64Bit ? edition.code64 : edition.code32;
        }
    }

    const DWORD code = ManagedLocale().GetOSValue();
    std::printf(
        "Wine as %s: version %lu.%lu build %lu, suite mask 0x%x, product type %lu, "
        "WOW64 %d, 64-bit system %d, media center %d: code %lu\n",
        configured, static_cast<unsigned long>(version.dwMajorVersion),
        static_cast<unsigned long>(version.dwMinorVersion),
        static_cast<unsigned long>(version.dwBuildNumber), version.wSuiteMask,
        static_cast<unsigned long>(productType), wow64, system64Bit ? 1 : 0, mediaCenter,
        static_cast<unsigned long>(code));
    EXPECT_EQ(code, expected);
}

}  // namespace
}  // namespace Kestrow

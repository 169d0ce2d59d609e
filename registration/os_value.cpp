// The operating-system code: a small number that tells the registration
// service which Windows version and edition this is.
//
//   11  XP Home (personal suite)        46/47  Vista Home Basic (N)
//   12  XP Professional                 48/49  Vista Home Premium
//   29  XP Media Center Edition         50/51  Vista Ultimate
//   98  anything else, or unknown       52/53  Vista Business (N)
//                                       54     Vista Starter (32-bit only)
//
// Only XP (5.1) and Vista (6.0) are told apart by edition. On Vista the
// 64-bit code is the 32-bit code plus one. The system is 64-bit when the
// library runs as a 64-bit process, or as a 32-bit one under WOW64.
#include <cstring>

#include "registration/registration.h"

namespace Kestrow::Locale {
namespace {

constexpr DWORD kOtherSystem = 98;

DWORD XpCode(WORD suiteMask) {
    if (suiteMask & VER_SUITE_PERSONAL) return 11;
    return GetSystemMetrics(SM_MEDIACENTER) != 0 ? 29 : 12;
}

DWORD VistaCode(DWORD productType, bool is64Bit) {
    DWORD code;
    switch (productType) {
        case PRODUCT_HOME_BASIC:
        case PRODUCT_HOME_BASIC_N:
            code = 46;
            break;
        case PRODUCT_HOME_PREMIUM:
            code = 48;
            break;
        case PRODUCT_ULTIMATE:
            code = 50;
            break;
        case PRODUCT_BUSINESS:
        case PRODUCT_BUSINESS_N:
            code = 52;
            break;
        case PRODUCT_STARTER:
            return is64Bit ? kOtherSystem : 54;  // Starter was never made for 64-bit
        default:
            return kOtherSystem;
    }
    return is64Bit ? code + 1 : code;
}

}  // namespace

DWORD GetOSValue() {
    OSVERSIONINFOEXA version;
    std::memset(&version, 0, sizeof version);
    version.dwOSVersionInfoSize = sizeof version;
    auto* record = reinterpret_cast<OSVERSIONINFOA*>(&version);

    // Systems before NT 4 SP6 know only the plain record; then the suite mask
    // is unknown and XP cannot be told apart.
    const bool extendedRecord = GetVersionExA(record) != 0;
    if (!extendedRecord) {
        version.dwOSVersionInfoSize = sizeof(OSVERSIONINFOA);
        if (!GetVersionExA(record)) return kOtherSystem;
    }
    if (version.dwPlatformId != VER_PLATFORM_WIN32_NT) return kOtherSystem;

    if (version.dwMajorVersion == 5) {
        if (version.dwMinorVersion != 1 || !extendedRecord) return kOtherSystem;
        return XpCode(version.wSuiteMask);
    }
    if (version.dwMajorVersion == 6 && version.dwMinorVersion == 0) {
        // A failing call means an unknown edition, and for a 32-bit process a
        // 32-bit system.
        DWORD productType = PRODUCT_UNDEFINED;
        if (!GetProductInfo(6, 0, 0, 0, &productType)) productType = PRODUCT_UNDEFINED;
        BOOL wow64 = FALSE;
        if (!IsWow64Process(GetCurrentProcess(), &wow64)) wow64 = FALSE;
        return VistaCode(productType, kIs64BitWindowsProcess || wow64 != FALSE);
    }
    return kOtherSystem;
}

}  // namespace Kestrow::Locale

// What the POSIX platform layer simulates, and how tests set its answers.
//
// Only services that have no meaning on a POSIX system are simulated; their
// defaults tell the truth about this machine (it is not Windows). This header
// is for tests and the POSIX build only: it is not part of the library's API.
#pragma once

#include "platform/platform.h"

namespace Kestrow::Simulation {

// The version services: GetVersionExA, GetProductInfo, GetSystemMetrics
// (SM_MEDIACENTER) and IsWow64Process. A failing GetVersionExA leaves the
// record alone; a failing GetProductInfo or IsWow64Process still writes the
// configured value, since Windows does not say what a failure leaves there
// and callers must not trust it.
struct VersionInfo {
    bool extendedRecordFails = false;  // GetVersionExA with the 156-byte record
    bool plainRecordFails = false;     // GetVersionExA with the 148-byte record
    OSVERSIONINFOEXA record{};         // what a successful GetVersionExA reports
    bool productInfoFails = false;
    DWORD productType = PRODUCT_UNDEFINED;
    int mediaCenter = 0;
    bool wow64Fails = false;
    BOOL wow64 = FALSE;
};

// The default: no Windows version at all, so both record sizes fail with
// ERROR_NOT_SUPPORTED, and this is not a 32-bit process on 64-bit Windows.
VersionInfo NotWindows();

// A Windows NT system of the given version whose calls all succeed.
VersionInfo WindowsNt(DWORD major, DWORD minor, WORD suiteMask = 0, DWORD productType = 0,
                      BOOL wow64 = FALSE, int mediaCenter = 0);

void SetVersion(const VersionInfo& version);
void ResetVersion();

}  // namespace Kestrow::Simulation

// Version information: simulated, since a POSIX system has no Windows version.
#include <cstring>

#include "platform/posix/simulation.h"

namespace Kestrow::Simulation {
namespace {

VersionInfo& Current() {
    static VersionInfo version = NotWindows();
    return version;
}

}  // namespace

VersionInfo NotWindows() {
    VersionInfo version;
    version.extendedRecordFails = true;
    version.plainRecordFails = true;
    return version;
}

VersionInfo WindowsNt(DWORD major, DWORD minor, WORD suiteMask, DWORD productType, BOOL wow64,
                      int mediaCenter) {
    VersionInfo version;
    version.record.dwMajorVersion = major;
    version.record.dwMinorVersion = minor;
    version.record.dwPlatformId = VER_PLATFORM_WIN32_NT;
    version.record.wSuiteMask = suiteMask;
    version.productType = productType;
    version.wow64 = wow64;
    version.mediaCenter = mediaCenter;
    return version;
}

void SetVersion(const VersionInfo& version) { Current() = version; }

void ResetVersion() { Current() = NotWindows(); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Win32 {

using Simulation::Current;

BOOL GetVersionExA(LPOSVERSIONINFOA info) {
    if (info == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const DWORD size = info->dwOSVersionInfoSize;
    const bool extended = size == sizeof(OSVERSIONINFOEXA);
    if (!extended && size != sizeof(OSVERSIONINFOA)) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    const auto& version = Current();
    if (extended ? version.extendedRecordFails : version.plainRecordFails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    // Copy the record's fields after the size, as far as the caller's record reaches.
    constexpr std::size_t fields = sizeof info->dwOSVersionInfoSize;
    std::memcpy(reinterpret_cast<char*>(info) + fields,
                reinterpret_cast<const char*>(&version.record) + fields, size - fields);
    return TRUE;
}

BOOL GetProductInfo(DWORD, DWORD, DWORD, DWORD, PDWORD productType) {
    const auto& version = Current();
    if (productType == nullptr) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *productType = version.productType;
    if (version.productInfoFails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

int GetSystemMetrics(int index) { return index == SM_MEDIACENTER ? Current().mediaCenter : 0; }

HANDLE GetCurrentProcess() {
    // The pseudo-handle that Windows gives: it always means the caller's process.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-1));
}

BOOL IsWow64Process(HANDLE process, PBOOL wow64) {
    const auto& version = Current();
    if (process != GetCurrentProcess() || wow64 == nullptr) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *wow64 = version.wow64;
    if (version.wow64Fails) {
        SetLastError(ERROR_NOT_SUPPORTED);
        return FALSE;
    }
    return TRUE;
}

}  // namespace Kestrow::Win32

// POSIX systems: the subset of the Win32 API that the library calls, declared
// with the Win32 names, signatures and record layouts, and implemented in this
// folder on top of what the system has (or simulated where it has no meaning;
// see simulation.h).
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Basic types ----------------------------------------------------------

using BYTE = std::uint8_t;
using WORD = std::uint16_t;
using DWORD = std::uint32_t;
using LONG = std::int32_t;
using ULONG = std::uint32_t;
using INT = int;
using UINT = unsigned int;
using BOOL = std::int32_t;
using CHAR = char;
using WCHAR = char16_t;
using HRESULT = LONG;
using HANDLE = void*;
using HLOCAL = void*;
using SIZE_T = std::size_t;

using PBOOL = BOOL*;
using PDWORD = DWORD*;
using LPDWORD = DWORD*;
using LPVOID = void*;
using LPSTR = CHAR*;
using LPCSTR = const CHAR*;
using LPWSTR = WCHAR*;
using LPCWSTR = const WCHAR*;

using OLECHAR = WCHAR;
using LPCOLESTR = const OLECHAR*;
using BSTR = OLECHAR*;

// Windows defines these as macros, and so do other libraries (ICU among
// them) when Windows' headers are absent; define them only once.
#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Calling conventions mean nothing here.
#define WINAPI
#define CALLBACK

// ---- Errors ---------------------------------------------------------------

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NOT_SUPPORTED = 50;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;

DWORD GetLastError();
void SetLastError(DWORD error);

// ---- Memory ---------------------------------------------------------------

constexpr UINT LMEM_FIXED = 0x0000;
constexpr UINT LMEM_ZEROINIT = 0x0040;
constexpr UINT LPTR = LMEM_FIXED | LMEM_ZEROINIT;

HLOCAL LocalAlloc(UINT flags, SIZE_T bytes);
HLOCAL LocalFree(HLOCAL memory);
LPVOID CoTaskMemAlloc(SIZE_T bytes);
void CoTaskMemFree(LPVOID memory);

// ---- System strings -------------------------------------------------------
// Length-prefixed (a 32-bit byte count before the text), NUL-terminated UTF-16.

BSTR SysAllocString(const OLECHAR* text);
BSTR SysAllocStringLen(const OLECHAR* text, UINT length);
void SysFreeString(BSTR text);
UINT SysStringLen(BSTR text);

// ---- Processes ------------------------------------------------------------

HANDLE GetCurrentProcess();
BOOL IsWow64Process(HANDLE process, PBOOL wow64);

// ---- Version information --------------------------------------------------

struct OSVERSIONINFOA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
};
using LPOSVERSIONINFOA = OSVERSIONINFOA*;

struct OSVERSIONINFOEXA {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    CHAR szCSDVersion[128];
    WORD wServicePackMajor;
    WORD wServicePackMinor;
    WORD wSuiteMask;
    BYTE wProductType;
    BYTE wReserved;
};

static_assert(sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(OSVERSIONINFOEXA) == 156);

constexpr DWORD VER_PLATFORM_WIN32s = 0;
constexpr DWORD VER_PLATFORM_WIN32_WINDOWS = 1;
constexpr DWORD VER_PLATFORM_WIN32_NT = 2;
constexpr WORD VER_SUITE_PERSONAL = 0x0200;

constexpr DWORD PRODUCT_UNDEFINED = 0;
constexpr DWORD PRODUCT_ULTIMATE = 1;
constexpr DWORD PRODUCT_HOME_BASIC = 2;
constexpr DWORD PRODUCT_HOME_PREMIUM = 3;
constexpr DWORD PRODUCT_ENTERPRISE = 4;
constexpr DWORD PRODUCT_HOME_BASIC_N = 5;
constexpr DWORD PRODUCT_BUSINESS = 6;
constexpr DWORD PRODUCT_STANDARD_SERVER = 7;
constexpr DWORD PRODUCT_STARTER = 11;
constexpr DWORD PRODUCT_BUSINESS_N = 16;

constexpr int SM_MEDIACENTER = 87;

BOOL GetVersionExA(LPOSVERSIONINFOA info);
BOOL GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor,
                    PDWORD productType);
int GetSystemMetrics(int index);

// ---- More errors ----------------------------------------------------------

constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_BROKEN_PIPE = 109;
constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
constexpr DWORD ERROR_PROC_NOT_FOUND = 127;
constexpr DWORD ERROR_ENVVAR_NOT_FOUND = 203;
constexpr DWORD ERROR_NO_UNICODE_TRANSLATION = 1113;

// ---- Environment ----------------------------------------------------------
// The real environment, names matched without regard to case, plus what
// Windows always defines: SystemDrive (C:) and TEMP/TMP (TMPDIR, or /tmp).

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD ExpandEnvironmentStringsA(LPCSTR text, LPSTR buffer, DWORD size);

// ---- Private-profile files ------------------------------------------------

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                               DWORD size, LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

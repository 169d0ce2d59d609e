// POSIX systems: the subset of the Win32 API that the library calls, declared
// with the Win32 names, signatures and record layouts, and implemented in this
// folder on top of what the system has (or simulated where it has no meaning;
// see simulation.h).
//
// Everything lives in the namespace Kestrow::Win32 (see types.h), so that a
// host that links the library sees no global CreateFileA or GetLastError.
#pragma once

#include <pthread.h>

#include "platform/posix/transfer/bits.h"
#include "platform/posix/com/com.h"
#include "platform/posix/errors.h"
#include "platform/posix/com/shell.h"
#include "platform/posix/security/security.h"
#include "platform/posix/types.h"

namespace Kestrow::Win32 {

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
// Nonzero unless the text, up to its NUL or the count's end, can be read.
BOOL IsBadStringPtrA(LPCSTR text, UINT_PTR count);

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
BOOL GetProductInfo(DWORD osMajor, DWORD osMinor, DWORD spMajor, DWORD spMinor, PDWORD productType);
int GetSystemMetrics(int index);

// ---- Environment ----------------------------------------------------------
// The real environment, names matched without regard to case, plus what
// Windows always defines: SystemDrive (C:) and TEMP/TMP, a folder private to
// the user (see temporary_folder.h).

DWORD GetEnvironmentVariableA(LPCSTR name, LPSTR buffer, DWORD size);
DWORD ExpandEnvironmentStringsA(LPCSTR text, LPSTR buffer, DWORD size);

// ---- Private-profile files ------------------------------------------------

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR fallback, LPSTR buffer,
                               DWORD size, LPCSTR file);
BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file);

// ---- Text conversion ------------------------------------------------------
// The ANSI code page is the codeset of the C library's current locale (set by
// the host with setlocale); the plain C locale counts as UTF-8.

constexpr UINT CP_ACP = 0;
constexpr UINT CP_OEMCP = 1;
constexpr UINT CP_THREAD_ACP = 3;
constexpr UINT CP_UTF8 = 65001;
constexpr DWORD MB_PRECOMPOSED = 0x00000001;
constexpr DWORD MB_ERR_INVALID_CHARS = 0x00000008;

int MultiByteToWideChar(UINT codePage, DWORD flags, LPCSTR text, int bytes, LPWSTR wide,
                        int wideUnits);
int WideCharToMultiByte(UINT codePage, DWORD flags, LPCWSTR wide, int wideUnits, LPSTR text,
                        int bytes, LPCSTR defaultChar, LPBOOL usedDefaultChar);
// The number of the ANSI code page when it has one (1252 for CP1252, 28591
// for ISO-8859-1, ...), else CP_UTF8.
UINT GetACP();

constexpr UINT MAX_DEFAULTCHAR = 2;
constexpr UINT MAX_LEADBYTES = 12;

struct CPINFO {
    UINT MaxCharSize;  // the longest character, in bytes
    BYTE DefaultChar[MAX_DEFAULTCHAR];
    BYTE LeadByte[MAX_LEADBYTES];
};
using LPCPINFO = CPINFO*;

// The code page's longest character and its default character ('?').
BOOL GetCPInfo(UINT codePage, LPCPINFO info);

// ---- Geographic information -----------------------------------------------
// Nation ids of the platform's public table of geographical locations (244 is
// the United States); codes, English names and language tags from ICU. The
// user's nation is the territory of the POSIX locale (LC_ALL, LC_MESSAGES,
// LANG).

using GEOID = LONG;
using GEOTYPE = DWORD;
using GEOCLASS = DWORD;
using LANGID = WORD;
using LCID = DWORD;
using GEO_ENUMPROC = BOOL(CALLBACK*)(GEOID);

constexpr GEOID GEOID_NOT_AVAILABLE = -1;
constexpr GEOCLASS GEOCLASS_REGION = 14;
constexpr GEOCLASS GEOCLASS_NATION = 16;
constexpr GEOTYPE GEO_NATION = 1;
constexpr GEOTYPE GEO_ISO2 = 4;
constexpr GEOTYPE GEO_ISO3 = 5;
constexpr GEOTYPE GEO_RFC1766 = 6;
constexpr GEOTYPE GEO_LCID = 7;
constexpr GEOTYPE GEO_FRIENDLYNAME = 8;
constexpr GEOTYPE GEO_OFFICIALNAME = 9;

GEOID GetUserGeoID(GEOCLASS geoClass);
int GetGeoInfoA(GEOID location, GEOTYPE type, LPSTR data, int size, LANGID language);
int GetGeoInfoW(GEOID location, GEOTYPE type, LPWSTR data, int size, LANGID language);
BOOL EnumSystemGeoID(GEOCLASS geoClass, GEOID parent, GEO_ENUMPROC callback);
LANGID GetUserDefaultUILanguage();

// ---- Files, pipes and handles ---------------------------------------------
// Paths as paths.h describes. Handles are the library's own objects: a file
// or pipe end, a process, or a process's (only nominal) main thread.

struct SECURITY_ATTRIBUTES {
    DWORD nLength;
    LPVOID lpSecurityDescriptor;
    BOOL bInheritHandle;
};
using LPSECURITY_ATTRIBUTES = SECURITY_ATTRIBUTES*;

struct OVERLAPPED;
using LPOVERLAPPED = OVERLAPPED*;

constexpr DWORD GENERIC_READ = 0x80000000;
constexpr DWORD GENERIC_WRITE = 0x40000000;
constexpr DWORD FILE_SHARE_READ = 0x00000001;
constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
constexpr DWORD CREATE_NEW = 1;
constexpr DWORD CREATE_ALWAYS = 2;
constexpr DWORD OPEN_EXISTING = 3;
constexpr DWORD OPEN_ALWAYS = 4;
constexpr DWORD TRUNCATE_EXISTING = 5;
constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;

HANDLE CreateFileA(LPCSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);
// The same for a UTF-16 path, spelt on disk as a narrow call in the locale's
// code set spells it where the code set holds the path, else in UTF-8.
HANDLE CreateFileW(LPCWSTR path, DWORD access, DWORD shareMode, LPSECURITY_ATTRIBUTES security,
                   DWORD disposition, DWORD attributes, HANDLE templateFile);
BOOL ReadFile(HANDLE file, LPVOID buffer, DWORD bytes, LPDWORD bytesRead, LPOVERLAPPED overlapped);
BOOL WriteFile(HANDLE file, LPCVOID buffer, DWORD bytes, LPDWORD bytesWritten,
               LPOVERLAPPED overlapped);
BOOL CloseHandle(HANDLE handle);
BOOL CopyFileA(LPCSTR existing, LPCSTR copy, BOOL failIfExists);

constexpr DWORD FILE_ATTRIBUTE_READONLY = 0x00000001;
constexpr DWORD FILE_ATTRIBUTE_DIRECTORY = 0x00000010;

// What a handle's file is: its volume and index (the file system's device
// and inode) tell one file from another, and its times, in 100 ns since 1601.
struct BY_HANDLE_FILE_INFORMATION {
    DWORD dwFileAttributes;
    FILETIME ftCreationTime;
    FILETIME ftLastAccessTime;
    FILETIME ftLastWriteTime;
    DWORD dwVolumeSerialNumber;
    DWORD nFileSizeHigh;
    DWORD nFileSizeLow;
    DWORD nNumberOfLinks;
    DWORD nFileIndexHigh;
    DWORD nFileIndexLow;
};
using LPBY_HANDLE_FILE_INFORMATION = BY_HANDLE_FILE_INFORMATION*;
BOOL GetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION information);
BOOL CreatePipe(HANDLE* readEnd, HANDLE* writeEnd, LPSECURITY_ATTRIBUTES security, DWORD size);
// What a pipe's read end holds, without reading it; FALSE with
// ERROR_BROKEN_PIPE once it is empty and every write end is closed.
BOOL PeekNamedPipe(HANDLE pipe, LPVOID buffer, DWORD size, LPDWORD read, LPDWORD available,
                   LPDWORD leftInMessage);

// ---- Child processes ------------------------------------------------------
// Programs are started with vfork and fexecve; a command line is split by
// the rules of Windows' C runtime. A child always gets this process's
// environment (an environment block is refused); ShellExecuteExA runs
// programs only, with the "open" verb.

struct STARTUPINFOA {
    DWORD cb;
    LPSTR lpReserved;
    LPSTR lpDesktop;
    LPSTR lpTitle;
    DWORD dwX;
    DWORD dwY;
    DWORD dwXSize;
    DWORD dwYSize;
    DWORD dwXCountChars;
    DWORD dwYCountChars;
    DWORD dwFillAttribute;
    DWORD dwFlags;
    WORD wShowWindow;
    WORD cbReserved2;
    BYTE* lpReserved2;
    HANDLE hStdInput;
    HANDLE hStdOutput;
    HANDLE hStdError;
};
using LPSTARTUPINFOA = STARTUPINFOA*;

struct PROCESS_INFORMATION {
    HANDLE hProcess;
    HANDLE hThread;
    DWORD dwProcessId;
    DWORD dwThreadId;
};
using LPPROCESS_INFORMATION = PROCESS_INFORMATION*;

struct SHELLEXECUTEINFOA {
    DWORD cbSize;
    ULONG fMask;
    HWND hwnd;
    LPCSTR lpVerb;
    LPCSTR lpFile;
    LPCSTR lpParameters;
    LPCSTR lpDirectory;
    int nShow;
    HINSTANCE hInstApp;
    void* lpIDList;
    LPCSTR lpClass;
    HKEY hkeyClass;
    DWORD dwHotKey;
    HANDLE hIcon;  // a union with hMonitor on Windows
    HANDLE hProcess;
};
using LPSHELLEXECUTEINFOA = SHELLEXECUTEINFOA*;

constexpr DWORD STARTF_USESTDHANDLES = 0x00000100;
constexpr DWORD CREATE_NO_WINDOW = 0x08000000;
constexpr ULONG SEE_MASK_NOCLOSEPROCESS = 0x00000040;
constexpr ULONG SEE_MASK_DOENVSUBST = 0x00000200;
constexpr ULONG SEE_MASK_FLAG_NO_UI = 0x00000400;
constexpr int SW_HIDE = 0;

BOOL CreateProcessA(LPCSTR application, LPSTR commandLine, LPSECURITY_ATTRIBUTES processSecurity,
                    LPSECURITY_ATTRIBUTES threadSecurity, BOOL inheritHandles, DWORD flags,
                    LPVOID environment, LPCSTR currentDirectory, LPSTARTUPINFOA startup,
                    LPPROCESS_INFORMATION process);
BOOL ShellExecuteExA(LPSHELLEXECUTEINFOA info);

// ---- Synchronization ------------------------------------------------------
// A critical section is a lock of the process that the thread in it may enter
// again, and must leave as often (a recursive pthread mutex).
//
// A mutex is owned by one thread at a time, which may wait for it again and
// releases it as often as it waited; another thread's ReleaseMutex fails with
// ERROR_NOT_OWNER. A named one is the user's. Its name ("Local\NAME", or NAME
// alone: the session's namespace) gives every handle of the process to it the
// same mutex (with ERROR_ALREADY_EXISTS after the first), and its owner also
// holds a lock (flock) on the file NAME.mutex in the user's private temporary
// folder (see temporary_folder.h), so that the user's processes take turns
// with it. A process that ends lets go of that lock, and the next owner gets
// it with WAIT_OBJECT_0 (Windows tells WAIT_ABANDONED). Not offered: other
// namespaces (Global\), and a mutex owned from its making. A thread that
// ends while it owns a mutex leaves it owned.

struct CRITICAL_SECTION {
    pthread_mutex_t mutex;
};
using LPCRITICAL_SECTION = CRITICAL_SECTION*;

void InitializeCriticalSection(LPCRITICAL_SECTION section);
void EnterCriticalSection(LPCRITICAL_SECTION section);
void LeaveCriticalSection(LPCRITICAL_SECTION section);
void DeleteCriticalSection(LPCRITICAL_SECTION section);

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES security, BOOL initialOwner, LPCSTR name);
BOOL ReleaseMutex(HANDLE mutex);

// An event of the process, which any thread sets and others wait for: a
// manual-reset one stays set until it is reset, an automatic one lets one
// waiter through and is reset. Not offered: named events.
HANDLE CreateEventW(LPSECURITY_ATTRIBUTES security, BOOL manualReset, BOOL initialState,
                    LPCWSTR name);
BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

constexpr DWORD INFINITE = 0xFFFFFFFF;
constexpr DWORD WAIT_OBJECT_0 = 0;
constexpr DWORD WAIT_ABANDONED = 0x80;
constexpr DWORD WAIT_TIMEOUT = 258;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Waits for a process to end, for a mutex to be this thread's, or for an
// event to be set.
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// ---- Modules --------------------------------------------------------------

DWORD GetModuleFileNameA(HMODULE module, LPSTR path, DWORD size);
HMODULE LoadLibraryA(LPCSTR path);
FARPROC GetProcAddress(HMODULE module, LPCSTR name);

// ---- Clock ----------------------------------------------------------------

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};
using LPSYSTEMTIME = SYSTEMTIME*;

void GetSystemTime(LPSYSTEMTIME time);

// ---- C runtime pieces that glibc lacks ------------------------------------

constexpr std::size_t _MAX_DRIVE = 3;
constexpr std::size_t _MAX_DIR = 256;
constexpr std::size_t _MAX_FNAME = 256;
constexpr std::size_t _MAX_EXT = 256;

void _splitpath(const char* path, char* drive, char* directory, char* name, char* extension);
unsigned char* _mbsnbcpy(unsigned char* target, const unsigned char* source, std::size_t count);
int _wcsicmp(const WCHAR* a, const WCHAR* b);
LPSTR StrRChrA(LPCSTR text, LPCSTR end, WORD character);
BOOL StrTrimA(LPSTR text, LPCSTR trimCharacters);
int lstrlenW(LPCWSTR text);

// ---- Telephony ------------------------------------------------------------
// The country list holds every region that libphonenumber knows, with its
// dialling code and the nation's English name. Dialling locations come from
// the user's settings file (see telephony.cpp); without one the service
// answers LINEERR_INIFILECORRUPT, as an unconfigured Windows machine does.

using HLINEAPP = DWORD;

struct LINETRANSLATECAPS {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumLocations;
    DWORD dwLocationListSize;
    DWORD dwLocationListOffset;
    DWORD dwCurrentLocationID;
    DWORD dwNumCards;
    DWORD dwCardListSize;
    DWORD dwCardListOffset;
    DWORD dwCurrentPreferredCardID;
};
using LPLINETRANSLATECAPS = LINETRANSLATECAPS*;

struct LINELOCATIONENTRY {
    DWORD dwPermanentLocationID;
    DWORD dwLocationNameSize;
    DWORD dwLocationNameOffset;
    DWORD dwCountryCode;
    DWORD dwCityCodeSize;
    DWORD dwCityCodeOffset;
    DWORD dwPreferredCardID;
    DWORD dwLocalAccessCodeSize;
    DWORD dwLocalAccessCodeOffset;
    DWORD dwLongDistanceAccessCodeSize;
    DWORD dwLongDistanceAccessCodeOffset;
    DWORD dwTollPrefixListSize;
    DWORD dwTollPrefixListOffset;
    DWORD dwCountryID;
    DWORD dwOptions;
    DWORD dwCancelCallWaitingSize;
    DWORD dwCancelCallWaitingOffset;
};

struct LINECOUNTRYLIST {
    DWORD dwTotalSize;
    DWORD dwNeededSize;
    DWORD dwUsedSize;
    DWORD dwNumCountries;
    DWORD dwCountryListSize;
    DWORD dwCountryListOffset;
};
using LPLINECOUNTRYLIST = LINECOUNTRYLIST*;

struct LINECOUNTRYENTRY {
    DWORD dwCountryID;
    DWORD dwCountryCode;
    DWORD dwNextCountryID;
    DWORD dwCountryNameSize;
    DWORD dwCountryNameOffset;
    DWORD dwSameAreaRuleSize;
    DWORD dwSameAreaRuleOffset;
    DWORD dwLongDistanceRuleSize;
    DWORD dwLongDistanceRuleOffset;
    DWORD dwInternationalRuleSize;
    DWORD dwInternationalRuleOffset;
};

static_assert(sizeof(LINETRANSLATECAPS) == 44);
static_assert(sizeof(LINELOCATIONENTRY) == 68);
static_assert(sizeof(LINECOUNTRYLIST) == 24);
static_assert(sizeof(LINECOUNTRYENTRY) == 44);

LONG lineGetTranslateCapsA(HLINEAPP lineApp, DWORD apiVersion, LPLINETRANSLATECAPS caps);
LONG lineGetCountryA(DWORD countryId, DWORD apiVersion, LPLINECOUNTRYLIST list);

}  // namespace Kestrow::Win32

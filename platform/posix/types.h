// POSIX systems: the basic Win32 types, at the sizes Windows gives them, and
// the few macros that Windows' headers define. The types live in a namespace
// of ours (see win32.h).
#pragma once

#include <cstddef>
#include <cstdint>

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
#define STDMETHODCALLTYPE
#define CALLBACK

#define INVALID_HANDLE_VALUE \
    (reinterpret_cast<::Kestrow::Win32::HANDLE>(static_cast<std::intptr_t>(-1)))

namespace Kestrow::Win32 {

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
using UINT_PTR = std::uintptr_t;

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

using LPBOOL = BOOL*;
using LPCVOID = const void*;
using HMODULE = void*;
using HINSTANCE = void*;
using HWND = void*;
using HKEY = void*;
using FARPROC = void (*)();

// A time, in 100 ns since 1601 (UTC).
struct FILETIME {
    DWORD dwLowDateTime;
    DWORD dwHighDateTime;
};

}  // namespace Kestrow::Win32

// The library's own code, inside namespace Kestrow, reaches the names as it
// would on Windows.
namespace Kestrow {
using namespace Win32;
}

// The one header through which the library reaches the platform.
//
// Library code calls the platform by its Win32 names and record layouts. On
// Windows these are the toolchain's own headers and import libraries; on
// POSIX systems they are our own declarations, implemented in platform/posix.
// This folder is the only place that asks which platform it is built for.
#pragma once

#include <kestrow/host_runtime.h>

#ifdef _WIN32
#include "platform/win32/win32.h"
#else
#include "platform/posix/win32.h"
#endif

// A UTF-16 literal as the platform spells WCHAR text: KESTROW_WIDE("<a>").
#ifdef _WIN32
#define KESTROW_WIDE(text) L##text
#else
#define KESTROW_WIDE(text) u##text
#endif

namespace Kestrow {

// Whether the library runs as a 64-bit Windows process, which only 64-bit
// Windows runs; a 32-bit process learns whether the system is 64-bit from
// IsWow64Process. The POSIX layer answers as Windows does a 32-bit process.
#ifdef _WIN64
constexpr bool kIs64BitWindowsProcess = true;
#else
constexpr bool kIs64BitWindowsProcess = false;
#endif

}  // namespace Kestrow

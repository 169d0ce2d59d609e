// Windows paths on a POSIX file system, in the manner of Wine: a drive letter
// names a folder (C: the folder in KESTROW_DRIVE_C, by default /; any other
// letter L the folder in KESTROW_DRIVE_L, if set); a path without a drive
// letter is a POSIX path; backslashes and slashes both separate names. A
// name that does not exist as spelt is matched without regard to case, as on
// Windows.
#pragma once

#include <sys/stat.h>

#include <optional>
#include <string>
#include <string_view>

namespace Kestrow::Posix {

// The POSIX path of a Windows path, or nothing when its drive is not mapped.
// Given status, it also tells what stat says of that path (st_mode 0 when it
// names nothing): for a path that exists as spelt, the one call it makes.
std::optional<std::string> PosixPath(const char* windowsPath, struct stat* status = nullptr);

// A UTF-16 path as this system spells it: in the locale's code set, as the
// layer's narrow calls take paths (so that a narrow call with the same name
// in the code set finds the same file), or, for a name that the code set
// cannot hold whole, in UTF-8, with every character kept; nothing when the
// name holds a lone surrogate, which has no such spelling.
std::optional<std::string> NarrowPath(std::basic_string_view<char16_t> path);

}  // namespace Kestrow::Posix

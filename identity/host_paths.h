// Paths of the maker's files beside the host application's executable.
#pragma once

#include <cstddef>

namespace Kestrow {

// The host executable's drive ("C:") and directory ("\App\").
struct HostFolder {
    char drive[4];
    char directory[261];
};

// Splits a module path into its folder; false when the path is too long for
// the buffers, so that the folder would not be whole.
bool SplitHostPath(const char* modulePath, HostFolder& folder);

// The folder of the host application's executable; false when it cannot be
// had whole.
bool HostExecutableFolder(HostFolder& folder);

// The text with its environment variables expanded, into 260 bytes; false
// when it does not fit (the buffer then holds a cut, terminated text).
bool ExpandedPath(const char* text, char (&path)[260]);

// "%s%s\ORSKSi.exe" (C:\App\\ORSKSi.exe) and "%s\%s\orsknt.dll"
// (C:\\App\\orsknt.dll) of the folder, into 260 bytes; false when the path
// does not fit.
bool SystemInformationToolPath(const HostFolder& folder, char (&path)[260]);
bool VendorLibraryPath(const HostFolder& folder, char (&path)[260]);

}  // namespace Kestrow

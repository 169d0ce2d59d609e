// The shell link object of the POSIX layer and the two kinds of file it saves:
// a shell link in the Shell Link Binary File Format, or, for a link path that
// ends in ".desktop", a freedesktop Desktop Entry that starts the target.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace Kestrow::Posix {

// What a link holds, in UTF-16, as the setters of IShellLinkA left it.
struct LinkFields {
    WideString target;
    WideString workingDirectory;
    WideString description;
    WideString arguments;
    WideString iconLocation;
    int iconIndex = 0;
    int showCommand = SW_SHOWNORMAL;
    WORD hotkey = 0;
};

// The bytes of a shell link file: the header, the link information with the
// target as a local path, and the strings, in UTF-16. Nothing when a string is
// longer than the format's 65535 units.
std::optional<std::string> ShellLinkFile(const LinkFields& link);

// The fields of a shell link file's bytes; nothing when they are no shell
// link or are cut short.
std::optional<LinkFields> ReadShellLinkFile(std::string_view bytes);

// The UTF-8 text of a Desktop Entry named name (UTF-8) that starts the
// target with the arguments, split as Windows splits a command line. Windows
// paths are turned into this system's paths. Nothing without a target or a
// name, or when a field holds a control character that the format cannot
// hold or a lone surrogate, which UTF-8 cannot (as U+FFFD it would name
// another program or file).
std::optional<std::string> DesktopEntry(const LinkFields& link, const std::string& name);

// A new shell link object, asked for the interface: the class of
// CLSID_ShellLink in CoCreateInstance's table.
HRESULT CreateShellLink(REFIID iid, void** object);

}  // namespace Kestrow::Posix

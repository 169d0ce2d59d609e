// Narrow text inside the POSIX layer.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace Kestrow::Posix {

// UTF-16 text in the thread's ANSI code page; what the code page cannot hold
// becomes its default character.
std::string AnsiText(std::basic_string_view<WCHAR> text);
// The same, or nothing when the code page cannot hold all of the text (a
// name in which a character became '?' would name something else).
std::optional<std::string> ExactAnsiText(std::basic_string_view<WCHAR> text);

// The units of UTF-16 text before its NUL.
std::size_t Utf16Length(const WCHAR* text);

// The name of the code set of narrow text (the ANSI code page), such as UTF-8.
std::string AnsiCodeSet();

}  // namespace Kestrow::Posix

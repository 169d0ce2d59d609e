// Narrow text inside the POSIX layer.
#pragma once

#include <cstddef>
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

// UTF-16 text in UTF-8 with every character kept, as Linux spells names; or
// nothing when it holds a lone surrogate, which has no UTF-8 (as U+FFFD the
// text would name something else).
std::optional<std::string> ExactUtf8Text(std::basic_string_view<WCHAR> text);

// Narrow text of the code page (CP_ACP, CP_UTF8) in UTF-16, as
// MultiByteToWideChar reads it.
WideString WideText(std::string_view text, UINT codePage);

// The length of text in a fixed field of a table built with the library: up
// to its NUL, or the whole field.
template <typename Char, std::size_t Size>
constexpr std::size_t FieldLength(const Char (&field)[Size]) {
    std::size_t length = 0;
    while (length < Size && field[length] != 0) ++length;
    return length;
}

// The units of UTF-16 text before its NUL.
std::size_t Utf16Length(const WCHAR* text);

// Windows' answer for a character it cannot read or write.
constexpr char16_t kReplacement = 0xFFFD;

constexpr bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit < 0xDC00; }
constexpr bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit < 0xE000; }

// Puts the UTF-8 of count units of UTF-16, byte by byte: each character, and
// each lone surrogate as U+FFFD, as Windows writes them. It runs when the
// library is built too, for tables that are encoded then.
template <typename Put>
constexpr void EncodeUtf8(const char16_t* units, std::size_t count, Put put) {
    for (std::size_t i = 0; i < count; ++i) {
        char32_t code = units[i];
        if (IsHighSurrogate(code) && i + 1 < count && IsLowSurrogate(units[i + 1])) {
            code = 0x10000 + ((code - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (IsHighSurrogate(code) || IsLowSurrogate(code)) {
            code = kReplacement;
        }
        if (code < 0x80) {
            put(static_cast<char>(code));
        } else if (code < 0x800) {
            put(static_cast<char>(0xC0 | (code >> 6)));
            put(static_cast<char>(0x80 | (code & 0x3F)));
        } else if (code < 0x10000) {
            put(static_cast<char>(0xE0 | (code >> 12)));
            put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (code & 0x3F)));
        } else {
            put(static_cast<char>(0xF0 | (code >> 18)));
            put(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
            put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
            put(static_cast<char>(0x80 | (code & 0x3F)));
        }
    }
}

// The name of the code set of narrow text (the ANSI code page), such as UTF-8.
std::string AnsiCodeSet();

}  // namespace Kestrow::Posix

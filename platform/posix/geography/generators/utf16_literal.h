// What the build tools share: UTF-16 text printed as a C++ literal.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

namespace Kestrow::Generators {

// A UTF-16 literal of the text, every unit outside printable ASCII escaped.
inline std::string Utf16Literal(const std::u16string& text) {
    std::string literal = "u\"";
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i];
        if (unit >= 0x20 && unit < 0x7F && unit != '"' && unit != '\\') {
            literal += static_cast<char>(unit);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%04X", static_cast<unsigned>(unit));
        literal += escaped;
        // A hexadecimal escape ends only where a non-digit follows.
        if (i + 1 < text.size() && text[i + 1] < 0x80 && std::isxdigit(text[i + 1])) {
            literal += "\" u\"";
        }
    }
    return literal + "\"";
}

}  // namespace Kestrow::Generators

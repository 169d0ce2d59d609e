#include "cli/text.h"

#include <cstdio>

#include "platform/platform.h"

namespace Kestrow::Cli {
namespace {

// The length of the UTF-8 sequence that starts text, when it is a whole
// character that is no control character; else 0.
std::size_t PrintableSequence(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char first = byte(0);
    if (first >= 0x20 && first < 0x7F) return 1;
    const std::size_t length = first >= 0xF0 && first < 0xF5   ? 4
                               : first >= 0xE0 && first < 0xF0 ? 3
                               : first >= 0xC2 && first < 0xE0 ? 2
                                                               : 0;
    if (length == 0 || text.size() < length) return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80) return 0;
    }
    // Overlong and surrogate forms, and code points past U+10FFFF, are no
    // characters; the C1 controls (U+0080 to U+009F) act on terminals.
    if (length == 2 && first == 0xC2 && byte(1) < 0xA0) return 0;
    if (length == 3 && ((first == 0xE0 && byte(1) < 0xA0) || (first == 0xED && byte(1) >= 0xA0)))
        return 0;
    if (length == 4 && ((first == 0xF0 && byte(1) < 0x90) || (first == 0xF4 && byte(1) >= 0x90)))
        return 0;
    return length;
}

}  // namespace

std::string Utf8(const WideString& wide) {
    std::string utf8;
    if (!wide.empty()) {
        const int size = static_cast<int>(wide.size());
        const int bytes =
            WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, nullptr, 0, nullptr, nullptr);
        utf8.resize(static_cast<std::size_t>(bytes > 0 ? bytes : 0));
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), size, utf8.data(), bytes, nullptr, nullptr);
    }
    return utf8;
}

std::string Shown(std::string_view utf8) {
    std::string shown;
    while (!utf8.empty()) {
        if (utf8[0] == '\\') {
            shown += "\\\\";
            utf8.remove_prefix(1);
            continue;
        }
        if (const std::size_t length = PrintableSequence(utf8)) {
            shown.append(utf8.data(), length);
            utf8.remove_prefix(length);
            continue;
        }
        switch (utf8[0]) {
            case '\t':
                shown += "\\t";
                break;
            case '\n':
                shown += "\\n";
                break;
            case '\r':
                shown += "\\r";
                break;
            default: {
                char escaped[5];
                std::snprintf(escaped, sizeof escaped, "\\x%02x",
                              static_cast<unsigned char>(utf8[0]));
                shown += escaped;
            }
        }
        utf8.remove_prefix(1);
    }
    return shown;
}

}  // namespace Kestrow::Cli

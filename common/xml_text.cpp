#include "common/xml_text.h"

namespace Kestrow {
namespace {

// The text that stands in the document for an ASCII character, or null when
// the character stands for itself.
const char* Replacement(unsigned char c) {
    switch (c) {
        case '&':
            return "&amp;";
        case '<':
            return "&lt;";
        case '>':
            return "&gt;";
        case '"':
            return "&quot;";
        case '\t':
            return "&#9;";
        case '\n':
            return "&#10;";
        case '\r':
            return "&#13;";
        default:
            return nullptr;
    }
}

bool IsControl(unsigned c) { return c < 0x20 && c != '\t' && c != '\n' && c != '\r'; }

// Whether XML can carry the UTF-16 units of one character.
bool XmlCanCarry(const WCHAR* units, int count) {
    if (count == 2)
        return units[0] >= 0xD800 && units[0] < 0xDC00 && units[1] >= 0xDC00 && units[1] < 0xE000;
    const unsigned unit = units[0];
    return !IsControl(unit) && !(unit >= 0xD800 && unit < 0xE000) && unit != 0xFFFE &&
           unit != 0xFFFF;
}

template <typename Char>
void AppendAscii(std::basic_string<Char>& text, const char* ascii) {
    for (; *ascii != '\0'; ++ascii) text += static_cast<Char>(*ascii);
}

// Whether a UTF-16 unit stands for itself in the document whatever follows
// it: no markup, no control, no surrogate and no non-character.
bool StandsForItself(WCHAR unit) {
    if (unit < 0x80)
        return unit >= 0x20 && unit != '&' && unit != '<' && unit != '>' && unit != '"';
    return (unit < 0xD800 || unit >= 0xE000) && unit < 0xFFFE;
}

}  // namespace

char DefaultCharacter(UINT codePage) {
    CPINFO info;
    return GetCPInfo(codePage, &info) && info.DefaultChar[0] != 0
               ? static_cast<char>(info.DefaultChar[0])
               : '?';
}

std::string XmlText(const char* text, UINT codePage) {
    std::string escaped;
    if (text == nullptr) return escaped;
    CPINFO info;
    const bool known = GetCPInfo(codePage, &info) != 0;
    const char fallback =
        known && info.DefaultChar[0] != 0 ? static_cast<char>(info.DefaultChar[0]) : '?';
    const int longest = known && info.MaxCharSize > 1 ? static_cast<int>(info.MaxCharSize) : 1;

    for (const char* p = text; *p != '\0';) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte < 0x80) {
            // ASCII is the same in every code page.
            if (const char* replacement = Replacement(byte)) {
                escaped += replacement;
            } else {
                escaped += IsControl(byte) ? fallback : *p;
            }
            ++p;
            continue;
        }
        // A character of the code page: the shortest run of bytes that
        // converts. It stays when XML can carry it; a character that XML
        // cannot carry, or a byte that starts none, becomes the default.
        int length = 0;
        bool carried = false;
        for (int bytes = 1; bytes <= longest && length == 0 && p[bytes - 1] != '\0'; ++bytes) {
            WCHAR units[2];
            const int count =
                MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, p, bytes, units, 2);
            if (count > 0) {
                length = bytes;
                carried = XmlCanCarry(units, count);
            }
        }
        if (carried) {
            escaped.append(p, static_cast<std::size_t>(length));
        } else {
            escaped += fallback;
        }
        p += length > 0 ? length : 1;
    }
    return escaped;
}

void AppendXmlText(WideString& escaped, const WCHAR* text, char defaultCharacter) {
    if (text == nullptr) return;
    for (const WCHAR* p = text; *p != 0; ++p) {
        // Most text stands for itself: it goes in as one run.
        const WCHAR* run = p;
        while (StandsForItself(*p)) ++p;
        escaped.append(run, static_cast<std::size_t>(p - run));
        if (*p == 0) break;
        if (*p < 0x80) {
            if (const char* replacement = Replacement(static_cast<unsigned char>(*p))) {
                AppendAscii(escaped, replacement);
            } else {
                escaped += static_cast<WCHAR>(defaultCharacter);  // a control
            }
        } else if (XmlCanCarry(p, 2)) {
            escaped.append(p, 2);
            ++p;
        } else {
            escaped += static_cast<WCHAR>(defaultCharacter);
        }
    }
}

WideString XmlText(const WCHAR* text, char defaultCharacter) {
    WideString escaped;
    AppendXmlText(escaped, text, defaultCharacter);
    return escaped;
}

}  // namespace Kestrow

#include "country/geo_text.h"

#include <cstring>
#include <vector>

namespace Kestrow {

WideString Widened(const char* text) {
    // ASCII is the same in every code page, and the codes are nothing else.
    const char* end = text;
    while (*end != '\0' && static_cast<unsigned char>(*end) < 0x80) ++end;
    if (*end == '\0') return WideString(text, end);
    const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (units <= 1) return {};
    std::vector<WCHAR> wide(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), units) != units) return {};
    return WideString(wide.data());
}

void ReadGeoInfo(GEOID nation, GEOTYPE type, char (&buffer)[1024]) {
    // The buffer reads as empty until the service writes its text and NUL.
    buffer[0] = '\0';
    if (GetGeoInfoA(nation, type, buffer, sizeof buffer, 0) == 0) buffer[0] = '\0';
    buffer[sizeof buffer - 1] = '\0';
}

WideString NarrowGeoInfo(GEOID nation, GEOTYPE type, char (&buffer)[1024]) {
    ReadGeoInfo(nation, type, buffer);
    return Widened(buffer);
}

}  // namespace Kestrow

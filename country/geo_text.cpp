#include "country/geo_text.h"

#include <cstring>
#include <vector>

namespace Kestrow {

WideString Widened(const char* text) {
    const int units = MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, nullptr, 0);
    if (units <= 1) return {};
    std::vector<WCHAR> wide(static_cast<std::size_t>(units));
    if (MultiByteToWideChar(CP_THREAD_ACP, 0, text, -1, wide.data(), units) != units) return {};
    return WideString(wide.data());
}

WideString NarrowGeoInfo(GEOID nation, GEOTYPE type, char (&buffer)[1024]) {
    std::memset(buffer, 0, sizeof buffer);
    if (GetGeoInfoA(nation, type, buffer, sizeof buffer, 0) == 0) buffer[0] = '\0';
    return Widened(buffer);
}

}  // namespace Kestrow

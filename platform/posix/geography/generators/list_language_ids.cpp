// Build tool: prints the Windows language id (LCID) of every locale that ICU
// knows, as C++ initializers in byte order of the names, for geography.cpp.
// Taking them at build time spares every host process the loading of ICU.
#include <unicode/uloc.h>

#include <cstdio>
#include <map>
#include <string>

int main() {
    std::map<std::string, uint32_t> ids;
    for (int32_t i = 0; i < uloc_countAvailable(); ++i) {
        const char* locale = uloc_getAvailable(i);
        if (const uint32_t id = uloc_getLCID(locale)) ids.emplace(locale, id);
    }
    // Names of a place are also written without their likely script (zh_TW
    // for zh_Hant_TW), where that name is not a locale of its own.
    const auto named = ids;
    for (const auto& [locale, id] : named) {
        char territory[ULOC_COUNTRY_CAPACITY] = {};
        UErrorCode found = U_ZERO_ERROR;
        if (uloc_getCountry(locale.c_str(), territory, sizeof territory, &found) <= 0) continue;
        char shortest[ULOC_FULLNAME_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_minimizeSubtags(locale.c_str(), shortest, sizeof shortest, &status);
        if (U_SUCCESS(status) && shortest[0] != '\0') ids.emplace(shortest, id);
    }
    std::printf("// Made by list_language_ids from ICU: locale, Windows language id.\n");
    for (const auto& [locale, id] : ids) std::printf("{\"%s\", 0x%04X},\n", locale.c_str(), id);
    return ids.empty() ? 1 : 0;
}

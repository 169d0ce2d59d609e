// Build tool: prints the platform's nations with ICU's data for them (the
// three-letter code, the English name and the language most spoken there) as
// C++ initializers for geography.cpp. Taking them at build time spares every
// host process the loading of ICU's data.
#include <unicode/uloc.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <string>

#include "platform/posix/geography/generators/utf16_literal.h"

namespace {

struct NationId {
    long id;
    const char* iso2;
};

constexpr NationId kNationIds[] = {
#include "platform/posix/geography/generators/nation_ids.inc"
};

std::string IcuText(int32_t (*get)(const char*, char*, int32_t, UErrorCode*), const char* locale) {
    char text[ULOC_FULLNAME_CAPACITY] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = get(locale, text, sizeof text, &status);
    return U_SUCCESS(status) ? std::string(text, static_cast<std::size_t>(length)) : std::string();
}

// Nations whose English name in ICU is another nation's too: ICU names the
// former Serbia and Montenegro (CS) as Serbia, and both nations of the code SJ
// as Svalbard & Jan Mayen. They take the names of the platform's public table
// of geographical locations.
struct NameOfTheTable {
    long id;
    const char16_t* name;
};

constexpr NameOfTheTable kNamesOfTheTable[] = {
    {125, u"Jan Mayen"},
    {220, u"Svalbard"},
    {269, u"Serbia and Montenegro (Former)"},
};

// The English name of a nation, in characters that every Western code set
// holds (ISO-8859-1, ISO-8859-15, CP1252 and UTF-8 alike), so that the name
// converted to narrow text and back is the name again: ICU's typographic
// apostrophe becomes the plain one, as in the platform's own table.
std::u16string NationName(long id, const char* locale) {
    for (const auto& entry : kNamesOfTheTable) {
        if (entry.id == id) return entry.name;
    }
    UChar name[256] = {};
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = uloc_getDisplayCountry(locale, "en", name, 256, &status);
    if (U_FAILURE(status)) return {};
    std::u16string text(reinterpret_cast<const char16_t*>(name), static_cast<std::size_t>(length));
    for (char16_t& c : text) {
        if (c == u'\u2019') c = u'\'';
    }
    return text;
}

bool IsWesternText(const std::u16string& text) {
    // Latin-1's letters are in all of them; ISO-8859-15 changes eight signs.
    const std::u16string changed = u"\u00A4\u00A6\u00A8\u00B4\u00B8\u00BC\u00BD\u00BE";
    return std::all_of(text.begin(), text.end(), [&](char16_t c) {
        return c >= 0x20 && c <= 0xFF && (c < 0x7F || c >= 0xA0) &&
               changed.find(c) == std::u16string::npos;
    });
}

}  // namespace

int main() {
    std::printf("// Made by list_nations from ICU: id, ISO codes, English name, language tag.\n");
    std::set<std::u16string> names;
    for (const auto& nation : kNationIds) {
        const std::string locale = std::string("und_") + nation.iso2;
        const std::u16string name = NationName(nation.id, locale.c_str());
        if (name.empty() || !IsWesternText(name) || !names.insert(name).second) {
            std::fprintf(stderr,
                         "list_nations: nation %ld has no name of its own in Western text\n",
                         nation.id);
            return 1;
        }
        const std::string likely = IcuText(uloc_addLikelySubtags, locale.c_str());
        const std::string language = IcuText(uloc_getLanguage, likely.c_str());
        std::string tag;
        if (!language.empty() && language != "und") {
            tag = language + "-" + nation.iso2;
            std::transform(tag.begin(), tag.end(), tag.begin(),
                           [](unsigned char c) { return std::tolower(c); });
        }
        std::printf("{%ld, \"%s\", \"%s\", %s, \"%s\"},\n", nation.id, nation.iso2,
                    uloc_getISO3Country(locale.c_str()),
                    Kestrow::Generators::Utf16Literal(name).c_str(), tag.c_str());
    }
    return 0;
}

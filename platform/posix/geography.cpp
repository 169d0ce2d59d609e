// The geographic-information service: the platform's nations with ICU's data
// (taken at build time), and the user's nation from the POSIX locale
// variables.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/locale_name.h"
#include "platform/posix/simulation.h"
#include "platform/posix/text.h"

namespace Kestrow::Simulation {
namespace {

// Listed from ICU at build time (see list_nations.cpp).
// The texts are held in the table itself, not pointed at, so that the table
// needs no relocation when the library is loaded.
struct NationData {
    GEOID id;
    char iso2[3];
    char iso3[4];
    char16_t friendlyName[64];
    char languageTag[16];
};

constexpr NationData kNations[] = {
#include "nations.inc"
};

struct Geography {
    std::optional<std::vector<Nation>> nations;  // a test's; otherwise the platform's table
    std::optional<GEOID> userNation;             // a test's; otherwise the locale's
};

Geography& Current() {
    static Geography geography;
    return geography;
}

}  // namespace

const std::vector<Nation>& PlatformNations() {
    static const std::vector<Nation> nations = [] {
        std::vector<Nation> table;
        for (const auto& n : kNations) {
            table.push_back({n.id, n.iso2, n.iso3, n.friendlyName, n.languageTag, true});
        }
        return table;
    }();
    return nations;
}

void SetNations(std::vector<Nation> nations) {
    std::sort(nations.begin(), nations.end(),
              [](const Nation& a, const Nation& b) { return a.id < b.id; });
    Current().nations = std::move(nations);
}

namespace {

// A nation as the service answers for it, from the platform's table or a
// test's, without a copy of its texts.
struct NationView {
    GEOID id;
    const char* iso2;
    const char* iso3;
    const char16_t* friendlyName;
    const char* languageTag;
    bool enumerated;
};

NationView View(const NationData& nation) {
    return {nation.id, nation.iso2, nation.iso3, nation.friendlyName, nation.languageTag, true};
}

NationView View(const Nation& nation) {
    return {nation.id,
            nation.iso2.c_str(),
            nation.iso3.c_str(),
            nation.friendlyName.c_str(),
            nation.languageTag.c_str(),
            nation.enumerated};
}

// Calls visit with each nation, in id order.
template <typename Visit>
void ForEachNation(Visit visit) {
    if (const auto& nations = Current().nations) {
        for (const auto& nation : *nations) visit(View(nation));
    } else {
        for (const auto& nation : kNations) visit(View(nation));
    }
}

// The nation of the id: the tables are in id order (SetNations sorts a test's).
template <typename Table>
std::optional<NationView> FindIn(const Table& table, GEOID id) {
    const auto found =
        std::lower_bound(std::begin(table), std::end(table), id,
                         [](const auto& nation, GEOID wanted) { return nation.id < wanted; });
    if (found == std::end(table) || found->id != id) return std::nullopt;
    return View(*found);
}

std::optional<NationView> FindNation(GEOID id) {
    if (const auto& nations = Current().nations) return FindIn(*nations, id);
    return FindIn(kNations, id);
}

}  // namespace

void SetUserNation(GEOID nation) { Current().userNation = nation; }

void ResetGeography() { Current() = Geography(); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Win32 {

namespace {

using Simulation::Current;
using Simulation::FindNation;
using Simulation::ForEachNation;
using Simulation::NationView;

// The user's locale name, as the C library would choose it for messages.
std::string UserLocale() {
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return value;
    }
    return "C";
}

// Windows' language ids of the locales, listed from ICU at build time (see
// list_language_ids.cpp), in byte order of the names.
struct LanguageId {
    char locale[24];  // held in the table, which then needs no relocation
    LCID id;
};

constexpr LanguageId kLanguageIds[] = {
#include "language_ids.inc"
};

// The language id of the locale: of its language in its script and
// territory, else in its territory, else in its script, else of its language
// alone; 0 when none is known.
LCID LanguageIdOf(const Posix::LocaleName& name) {
    const std::string& language = name.language;
    const std::string script = name.script.empty() ? "" : "_" + name.script;
    const std::string territory = name.territory.empty() ? "" : "_" + name.territory;
    for (const std::string& candidate :
         {language + script + territory, language + territory, language + script, language}) {
        const auto* end = std::end(kLanguageIds);
        const auto* found = std::lower_bound(std::begin(kLanguageIds), end, candidate,
                                             [](const LanguageId& entry, const std::string& key) {
                                                 return key.compare(entry.locale) > 0;
                                             });
        if (found != end && candidate == found->locale) return found->id;
    }
    return 0;
}

template <typename Char>
int CopyGeoText(std::basic_string_view<Char> text, Char* data, int size) {
    const int needed = static_cast<int>(text.size()) + 1;
    if (size == 0) return needed;
    if (data == nullptr || size < needed) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return 0;
    }
    std::copy(text.begin(), text.end(), data);
    data[text.size()] = Char{0};
    return needed;
}

// The requested information: ASCII text for the codes, the number and the
// language tag, the UTF-16 name for the names. The texts are the table's
// own, but for the number, which is written into the value.
struct GeoValue {
    std::string_view ascii;
    std::u16string_view name;
    char number[12];
};

// Fills the value; false (with the last error set) when the service has
// nothing of the kind.
bool GeoText(GEOID location, GEOTYPE type, int size, GeoValue& value) {
    const auto nation = FindNation(location);
    if (!nation || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    switch (type) {
        case GEO_NATION: {
            const auto written =
                std::to_chars(std::begin(value.number), std::end(value.number), nation->id);
            value.ascii = std::string_view(value.number,
                                           static_cast<std::size_t>(written.ptr - value.number));
            break;
        }
        case GEO_ISO2:
            value.ascii = nation->iso2;
            break;
        case GEO_ISO3:
            value.ascii = nation->iso3;
            break;
        case GEO_RFC1766:
            value.ascii = nation->languageTag;
            break;
        case GEO_FRIENDLYNAME:
        case GEO_OFFICIALNAME:
            value.name = nation->friendlyName;  // up to its NUL
            break;
        default:
            SetLastError(ERROR_INVALID_FLAGS);
            return false;
    }
    if (value.ascii.empty() && value.name.empty()) {  // nothing of this kind about the nation
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    return true;
}

}  // namespace

GEOID GetUserGeoID(GEOCLASS geoClass) {
    if (geoClass != GEOCLASS_NATION) return GEOID_NOT_AVAILABLE;
    if (Current().userNation) return *Current().userNation;
    const std::string territory = Posix::ParseLocaleName(UserLocale()).territory;
    GEOID user = GEOID_NOT_AVAILABLE;
    ForEachNation([&](const NationView& nation) {
        if (user == GEOID_NOT_AVAILABLE && !territory.empty() &&
            (territory == nation.iso2 || territory == nation.iso3)) {
            user = nation.id;
        }
    });
    return user;
}

int GetGeoInfoW(GEOID location, GEOTYPE type, LPWSTR data, int size, LANGID) {
    GeoValue value{};
    if (!GeoText(location, type, size, value)) return 0;
    if (!value.name.empty()) return CopyGeoText(value.name, data, size);
    const WideString wide(value.ascii.begin(), value.ascii.end());
    return CopyGeoText(std::u16string_view(wide), data, size);
}

int GetGeoInfoA(GEOID location, GEOTYPE type, LPSTR data, int size, LANGID) {
    GeoValue value{};
    if (!GeoText(location, type, size, value)) return 0;
    // ASCII is the same in every code page.
    if (value.name.empty()) return CopyGeoText(value.ascii, data, size);
    const std::string text = Posix::AnsiText(value.name);
    return CopyGeoText(std::string_view(text), data, size);
}

BOOL EnumSystemGeoID(GEOCLASS geoClass, GEOID parent, GEO_ENUMPROC callback) {
    if (callback == nullptr || parent != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (geoClass == GEOCLASS_REGION) return TRUE;  // the table holds nations only
    if (geoClass != GEOCLASS_NATION) {
        SetLastError(ERROR_INVALID_FLAGS);
        return FALSE;
    }
    // The ids first, so that a callback that changes the table cannot upset
    // the walk.
    std::vector<GEOID> ids;
    ForEachNation([&](const NationView& nation) {
        if (nation.enumerated) ids.push_back(nation.id);
    });
    for (const GEOID id : ids) {
        if (!callback(id)) break;
    }
    return TRUE;
}

LANGID GetUserDefaultUILanguage() {
    const LCID id = LanguageIdOf(Posix::ParseLocaleName(UserLocale()));
    return id != 0 ? static_cast<LANGID>(id & 0xFFFF) : LANGID{0x0409};  // English (US)
}

}  // namespace Kestrow::Win32

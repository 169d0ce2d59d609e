// The geographic-information service: the platform's nations with ICU's data
// (taken at build time), and the user's nation from the POSIX locale
// variables.
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/geography/locale_name.h"
#include "platform/posix/simulation.h"
#include "platform/posix/text/text.h"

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

struct NationLengths {
    std::size_t iso2, iso3, friendlyName, languageTag;
};

// The lengths of the platform table's texts, counted when the library is
// built, so that a process that asks about nations need not count them.
constexpr auto kNationLengths = [] {
    std::array<NationLengths, std::size(kNations)> lengths{};
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        const NationData& n = kNations[i];
        lengths[i] = {Posix::FieldLength(n.iso2), Posix::FieldLength(n.iso3),
                      Posix::FieldLength(n.friendlyName), Posix::FieldLength(n.languageTag)};
    }
    return lengths;
}();

struct Geography {
    std::optional<std::vector<Nation>> nations;  // a test's; otherwise the platform's table
    std::optional<GEOID> userNation;             // a test's; otherwise the locale's
};

// Initialized before any code runs (it holds nothing at first), so that a
// call need not ask whether it has been made.
Geography geography;

Geography& Current() { return geography; }

// The nations that the service answers for, in id order (SetNations sorts a
// test's): a test's, or else the platform's table, read where it lies so
// that no process builds a copy of it.
class NationList {
public:
    explicit NationList(const std::optional<std::vector<Nation>>& test)
        : test_(test ? &*test : nullptr) {}
    std::size_t size() const { return test_ ? test_->size() : std::size(kNations); }
    GEOID Id(std::size_t i) const { return test_ ? (*test_)[i].id : kNations[i].id; }
    std::string_view Iso2(std::size_t i) const {
        return test_ ? (*test_)[i].iso2
                     : std::string_view(kNations[i].iso2, kNationLengths[i].iso2);
    }
    std::string_view Iso3(std::size_t i) const {
        return test_ ? (*test_)[i].iso3
                     : std::string_view(kNations[i].iso3, kNationLengths[i].iso3);
    }
    std::u16string_view FriendlyName(std::size_t i) const {
        return test_
                   ? (*test_)[i].friendlyName
                   : std::u16string_view(kNations[i].friendlyName, kNationLengths[i].friendlyName);
    }
    std::string_view LanguageTag(std::size_t i) const {
        return test_ ? (*test_)[i].languageTag
                     : std::string_view(kNations[i].languageTag, kNationLengths[i].languageTag);
    }
    bool Enumerated(std::size_t i) const { return test_ ? (*test_)[i].enumerated : true; }

private:
    const std::vector<Nation>* test_;
};

NationList Nations() { return NationList(Current().nations); }

// Where the nation of the id is in the list, or nothing. Callers ask about
// one nation several times in a row, and then often about the next, so the
// nation found last and the one after it are tried first.
std::optional<std::size_t> FindNation(const NationList& nations, GEOID id) {
    static std::atomic<std::size_t> last{0};
    std::size_t at = last.load(std::memory_order_relaxed);
    if (at < nations.size() && nations.Id(at) != id) ++at;
    if (at >= nations.size() || nations.Id(at) != id) {
        std::size_t low = 0;
        std::size_t high = nations.size();
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (nations.Id(middle) < id) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        if (low == nations.size() || nations.Id(low) != id) return std::nullopt;
        at = low;
    }
    last.store(at, std::memory_order_relaxed);
    return at;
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

void SetUserNation(GEOID nation) { Current().userNation = nation; }

void ResetGeography() { Current() = Geography(); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Win32 {

namespace {

using Simulation::Current;
using Simulation::FindNation;
using Simulation::NationList;
using Simulation::Nations;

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
    const NationList nations = Nations();
    const std::optional<std::size_t> nation = FindNation(nations, location);
    if (!nation || size < 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    switch (type) {
        case GEO_NATION: {
            const auto written =
                std::to_chars(std::begin(value.number), std::end(value.number), location);
            value.ascii = std::string_view(value.number,
                                           static_cast<std::size_t>(written.ptr - value.number));
            break;
        }
        case GEO_ISO2:
            value.ascii = nations.Iso2(*nation);
            break;
        case GEO_ISO3:
            value.ascii = nations.Iso3(*nation);
            break;
        case GEO_RFC1766:
            value.ascii = nations.LanguageTag(*nation);
            break;
        case GEO_FRIENDLYNAME:
        case GEO_OFFICIALNAME:
            value.name = nations.FriendlyName(*nation);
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
    if (territory.empty()) return GEOID_NOT_AVAILABLE;
    const NationList nations = Nations();
    for (std::size_t i = 0; i < nations.size(); ++i) {
        if (territory == nations.Iso2(i) || territory == nations.Iso3(i)) return nations.Id(i);
    }
    return GEOID_NOT_AVAILABLE;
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
    const NationList nations = Nations();
    std::vector<GEOID> ids;
    ids.reserve(nations.size());
    for (std::size_t i = 0; i < nations.size(); ++i) {
        if (nations.Enumerated(i)) ids.push_back(nations.Id(i));
    }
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

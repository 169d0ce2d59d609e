// The telephony service's country list and dialling locations.
//
// Countries: every region that libphonenumber knows, with its dialling code
// (listed from libphonenumber at build time) and the same English name as the
// nation's friendly name in the geographic service. A country's id is the location id of its
// nation; the two regions that have none, Ascension (AC) and Tristan da Cunha (TA), take their two
// letters as a 16-bit number (0x4143, 0x5441). The list is in id order.
//
// Dialling locations: the private-profile file "kestrow/telephony.ini" in the
// user's configuration folder ($XDG_CONFIG_HOME, by default ~/.config). The
// section Locations names the current location by its number (by default the
// first location); each section LocationN is a location, its number N, with
// its name, the two-letter code of its country and its area code:
//
//   [Locations]
//   Current=2
//   [Location1]
//   Name=Office
//   Country=US
//   AreaCode=212
//   [Location2]
//   Name=Home
//   Country=CH
//
// A location whose country is unknown is left out. Without the file, or
// without a location in it, the service answers LINEERR_INIFILECORRUPT.
#include <strings.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/posix/simulation.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Simulation {

Telephony& TelephonyService() {
    static Telephony service;
    return service;
}

void ResetTelephony() { TelephonyService() = Telephony(); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Win32 {

namespace {

using Simulation::TelephonyService;

constexpr DWORD kOldestVersion = 0x00010003;
constexpr DWORD kNewestVersion = 0x00030001;

// The countries, listed at build time (see list_telephony_countries.cpp).
// The texts are held in the table itself, so that it needs no relocation
// when the library is loaded.
struct Country {
    DWORD id;
    DWORD code;
    char region[3];
    char16_t name[64];
};

constexpr Country kCountries[] = {
#include "telephony_countries.inc"
};

// ---- The whole country list in UTF-8 -----------------------------------------
//
// UTF-8 is the code set of nearly every locale, so the list's answer in it is
// made when the library is built: the same bytes as CountryList(0) makes.

constexpr std::size_t kEntries = sizeof(LINECOUNTRYLIST);

constexpr std::size_t kUtf8ListSize = [] {
    std::size_t size = kEntries + std::size(kCountries) * sizeof(LINECOUNTRYENTRY);
    for (const Country& country : kCountries) {
        Posix::EncodeUtf8(country.name, Posix::FieldLength(country.name), [&](char) { ++size; });
        ++size;  // the NUL
    }
    return size;
}();

constexpr auto kUtf8List = [] {
    std::array<char, kUtf8ListSize> bytes{};
    const auto set = [&](std::size_t at, DWORD value) {
        for (std::size_t i = 0; i < sizeof value; ++i) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
            const std::size_t shift = 8 * i;
#else
            const std::size_t shift = 8 * (sizeof value - 1 - i);
#endif
            bytes[at + i] = static_cast<char>(value >> shift & 0xFF);
        }
    };
    const std::size_t count = std::size(kCountries);
    set(offsetof(LINECOUNTRYLIST, dwNumCountries), static_cast<DWORD>(count));
    set(offsetof(LINECOUNTRYLIST, dwCountryListSize),
        static_cast<DWORD>(count * sizeof(LINECOUNTRYENTRY)));
    set(offsetof(LINECOUNTRYLIST, dwCountryListOffset), static_cast<DWORD>(kEntries));
    std::size_t name = kEntries + count * sizeof(LINECOUNTRYENTRY);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t entry = kEntries + i * sizeof(LINECOUNTRYENTRY);
        const std::size_t start = name;
        Posix::EncodeUtf8(kCountries[i].name, Posix::FieldLength(kCountries[i].name),
                          [&](char byte) { bytes[name++] = byte; });
        bytes[name++] = '\0';
        set(entry + offsetof(LINECOUNTRYENTRY, dwCountryID), kCountries[i].id);
        set(entry + offsetof(LINECOUNTRYENTRY, dwCountryCode), kCountries[i].code);
        set(entry + offsetof(LINECOUNTRYENTRY, dwNextCountryID),
            i + 1 < count ? kCountries[i + 1].id : 0);
        set(entry + offsetof(LINECOUNTRYENTRY, dwCountryNameSize),
            static_cast<DWORD>(name - start));
        set(entry + offsetof(LINECOUNTRYENTRY, dwCountryNameOffset), static_cast<DWORD>(start));
    }
    return bytes;
}();

// An answer: a record's fixed part followed by a variable part of entries
// and texts, written into the caller's buffer when it is large enough.
class Answer {
public:
    explicit Answer(std::size_t fixedSize) : bytes_(fixedSize, '\0') {}

    void Reserve(std::size_t size) { bytes_.reserve(size); }

    std::size_t Append(const void* data, std::size_t size) {
        const std::size_t offset = bytes_.size();
        bytes_.append(static_cast<const char*>(data), size);
        return offset;
    }
    // Appends a NUL-terminated text; its offset and size go into the fields.
    void AppendText(const std::string& text, std::size_t sizeField, std::size_t offsetField) {
        const DWORD offset = static_cast<DWORD>(Append(text.c_str(), text.size() + 1));
        Set(sizeField, static_cast<DWORD>(text.size() + 1));
        Set(offsetField, offset);
    }
    void Set(std::size_t fieldOffset, DWORD value) {
        std::memcpy(&bytes_[fieldOffset], &value, sizeof value);
    }
    std::string_view Bytes() const { return bytes_; }

private:
    std::string bytes_;
};

// Writes a record: the whole answer when it fits, else only the fixed part
// with the size the answer needs. Both records begin with the three sizes.
template <typename Record>
void Deliver(Record* record, std::string_view answer) {
    const DWORD total = record->dwTotalSize;
    if (total >= answer.size()) {
        std::memcpy(reinterpret_cast<char*>(record) + sizeof(DWORD), answer.data() + sizeof(DWORD),
                    answer.size() - sizeof(DWORD));
        record->dwUsedSize = static_cast<DWORD>(answer.size());
    } else {
        std::memset(reinterpret_cast<char*>(record) + sizeof(DWORD), 0,
                    sizeof(Record) - sizeof(DWORD));
        record->dwUsedSize = sizeof(Record);
    }
    record->dwTotalSize = total;
    record->dwNeededSize = static_cast<DWORD>(answer.size());
}

// A test's answer for the call of this number (counting from 1): true when
// it decides the call, whose result is then in result. Raw bytes go no
// further than the caller's record says it reaches.
template <typename Record>
bool GivenAnswer(const std::vector<Simulation::TelephonyAnswer>& answers, int call, Record* record,
                 LONG& result) {
    if (call < 1 || static_cast<std::size_t>(call) > answers.size()) return false;
    const auto& answer = answers[static_cast<std::size_t>(call) - 1];
    if (answer.error != 0) {
        result = answer.error;
        return true;
    }
    if (!answer.bytes) return false;
    std::memcpy(record, answer.bytes->data(),
                std::min<std::size_t>(answer.bytes->size(), record->dwTotalSize));
    result = 0;
    return true;
}

struct Location {
    DWORD id;
    std::string name;
    std::string areaCode;
    const Country* country;
};

std::string SettingsFile() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string folder;
    if (config != nullptr && *config != '\0') {
        folder = config;
    } else {
        const char* home = std::getenv("HOME");
        folder = std::string(home ? home : "") + "/.config";
    }
    return folder + "/kestrow/telephony.ini";
}

std::string Setting(const std::string& file, const char* section, const char* key) {
    char value[1024] = {};
    GetPrivateProfileStringA(section, key, "", value, sizeof value, file.c_str());
    return value;
}

// The names of the file's sections, each followed by a NUL, and one more
// NUL: read in a buffer that grows until the list is not cut.
std::vector<char> SectionNames(const std::string& file) {
    std::vector<char> names(65536, '\0');
    for (;;) {
        const DWORD size = static_cast<DWORD>(names.size());
        const DWORD copied =
            GetPrivateProfileStringA(nullptr, nullptr, "", names.data(), size, file.c_str());
        if (copied + 2 < size) return names;
        names.assign(names.size() * 2, '\0');
    }
}

// A location's number: decimal digits that fit 32 bits, or nothing.
std::optional<DWORD> LocationNumber(const char* text) {
    if (*text == '\0' || std::strspn(text, "0123456789") != std::strlen(text)) return std::nullopt;
    errno = 0;
    const unsigned long long number = std::strtoull(text, nullptr, 10);
    if (errno != 0 || number > 0xFFFFFFFFull) return std::nullopt;
    return static_cast<DWORD>(number);
}

std::vector<Location> Locations(const std::string& file, DWORD& current) {
    const std::vector<char> sections = SectionNames(file);
    std::vector<Location> locations;
    for (const char* section = sections.data(); *section != '\0';
         section += std::strlen(section) + 1) {
        const auto number =
            strncasecmp(section, "Location", 8) == 0 ? LocationNumber(section + 8) : std::nullopt;
        if (!number) continue;
        const std::string region = Setting(file, section, "Country");
        for (const auto& country : kCountries) {
            if (strcasecmp(country.region, region.c_str()) == 0) {
                locations.push_back({*number, Setting(file, section, "Name"),
                                     Setting(file, section, "AreaCode"), &country});
                break;
            }
        }
    }
    // Current names a location by its number; text that is no number of a
    // location (abc, -1, 4294967296) counts as naming the first.
    const auto chosen = LocationNumber(Setting(file, "Locations", "Current").c_str());
    current = chosen ? *chosen : (locations.empty() ? 0 : locations.front().id);
    return locations;
}

// The answer of the country list: a test's list, or the real one, with the
// names in the code page; nothing for a country id that names none.
std::optional<Answer> CountryList(DWORD countryId) {
    struct Entry {
        DWORD id;
        DWORD code;
        std::string name;
    };
    std::vector<Entry> chosen;
    if (const auto& replacement = TelephonyService().countries) {
        for (const auto& country : *replacement) {
            if (countryId == 0 || country.id == countryId) {
                chosen.push_back({country.id, country.code, country.name});
            }
        }
    } else {
        chosen.reserve(countryId == 0 ? std::size(kCountries) : 1);
        for (const auto& country : kCountries) {
            if (countryId == 0 || country.id == countryId) {
                chosen.push_back({country.id, country.code, Posix::AnsiText(country.name)});
            }
        }
    }
    if (chosen.empty() && countryId != 0) return std::nullopt;

    // The entries follow the fixed part, and the names follow the entries.
    const std::size_t entries = sizeof(LINECOUNTRYLIST);
    std::size_t size = entries + chosen.size() * sizeof(LINECOUNTRYENTRY);
    for (const Entry& country : chosen) size += country.name.size() + 1;
    Answer answer(sizeof(LINECOUNTRYLIST));
    answer.Reserve(size);
    answer.Set(offsetof(LINECOUNTRYLIST, dwNumCountries), static_cast<DWORD>(chosen.size()));
    answer.Set(offsetof(LINECOUNTRYLIST, dwCountryListSize),
               static_cast<DWORD>(chosen.size() * sizeof(LINECOUNTRYENTRY)));
    answer.Set(offsetof(LINECOUNTRYLIST, dwCountryListOffset), static_cast<DWORD>(entries));
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        LINECOUNTRYENTRY entry{};
        entry.dwCountryID = chosen[i].id;
        entry.dwCountryCode = chosen[i].code;
        entry.dwNextCountryID = i + 1 < chosen.size() ? chosen[i + 1].id : 0;
        answer.Append(&entry, sizeof entry);
    }
    for (std::size_t i = 0; i < chosen.size(); ++i) {
        const std::size_t entry = entries + i * sizeof(LINECOUNTRYENTRY);
        answer.AppendText(chosen[i].name, entry + offsetof(LINECOUNTRYENTRY, dwCountryNameSize),
                          entry + offsetof(LINECOUNTRYENTRY, dwCountryNameOffset));
    }
    return answer;
}

}  // namespace

LONG lineGetTranslateCapsA(HLINEAPP, DWORD apiVersion, LPLINETRANSLATECAPS caps) {
    ++TelephonyService().translateCapsCalls;
    if (caps == nullptr) return LINEERR_INVALPOINTER;
    if (apiVersion < kOldestVersion || apiVersion > kNewestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (caps->dwTotalSize < sizeof(LINETRANSLATECAPS)) return LINEERR_STRUCTURETOOSMALL;
    if (LONG result; GivenAnswer(TelephonyService().translateCapsAnswers,
                                 TelephonyService().translateCapsCalls, caps, result)) {
        return result;
    }

    DWORD current = 0;
    const auto locations = Locations(SettingsFile(), current);
    if (locations.empty()) return LINEERR_INIFILECORRUPT;

    Answer answer(sizeof(LINETRANSLATECAPS));
    answer.Set(offsetof(LINETRANSLATECAPS, dwNumLocations), static_cast<DWORD>(locations.size()));
    answer.Set(offsetof(LINETRANSLATECAPS, dwLocationListSize),
               static_cast<DWORD>(locations.size() * sizeof(LINELOCATIONENTRY)));
    answer.Set(offsetof(LINETRANSLATECAPS, dwLocationListOffset), sizeof(LINETRANSLATECAPS));
    answer.Set(offsetof(LINETRANSLATECAPS, dwCurrentLocationID), current);
    std::vector<std::size_t> entries;
    for (const auto& location : locations) {
        LINELOCATIONENTRY entry{};
        entry.dwPermanentLocationID = location.id;
        entry.dwCountryCode = location.country->code;
        entry.dwCountryID = location.country->id;
        entries.push_back(answer.Append(&entry, sizeof entry));
    }
    for (std::size_t i = 0; i < locations.size(); ++i) {
        answer.AppendText(locations[i].name,
                          entries[i] + offsetof(LINELOCATIONENTRY, dwLocationNameSize),
                          entries[i] + offsetof(LINELOCATIONENTRY, dwLocationNameOffset));
        answer.AppendText(locations[i].areaCode,
                          entries[i] + offsetof(LINELOCATIONENTRY, dwCityCodeSize),
                          entries[i] + offsetof(LINELOCATIONENTRY, dwCityCodeOffset));
    }
    Deliver(caps, answer.Bytes());
    return 0;
}

LONG lineGetCountryA(DWORD countryId, DWORD apiVersion, LPLINECOUNTRYLIST list) {
    ++TelephonyService().countryCalls;
    if (list == nullptr) return LINEERR_INVALPOINTER;
    if (apiVersion < kOldestVersion + 1 || apiVersion > kNewestVersion)
        return LINEERR_INCOMPATIBLEAPIVERSION;
    if (list->dwTotalSize < sizeof(LINECOUNTRYLIST)) return LINEERR_STRUCTURETOOSMALL;
    if (LONG result; GivenAnswer(TelephonyService().countryAnswers, TelephonyService().countryCalls,
                                 list, result)) {
        return result;
    }

    // The whole list in UTF-8 was made with the library; in another code set
    // it is made once for each code set it is asked in; a test's list, or
    // one country, each time.
    const bool whole = countryId == 0 && !TelephonyService().countries;
    const std::string codeSet = whole ? Posix::AnsiCodeSet() : std::string();
    if (whole && codeSet == "UTF-8") {
        Deliver(list, std::string_view(kUtf8List.data(), kUtf8List.size()));
        return 0;
    }
    thread_local std::string madeFor;
    thread_local std::optional<Answer> made;
    if (whole && made && madeFor == codeSet) {
        Deliver(list, made->Bytes());
        return 0;
    }
    auto answer = CountryList(countryId);
    if (!answer) return LINEERR_INVALCOUNTRYCODE;
    if (whole) {
        madeFor = codeSet;
        made = *answer;
    }
    Deliver(list, answer->Bytes());
    return 0;
}

}  // namespace Kestrow::Win32

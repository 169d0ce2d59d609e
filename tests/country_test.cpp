// The country list, the two-letter code and the telephony country code
// against the platform's own geographic and telephony services, on both
// platforms: what the workers give is compared with what the platform itself
// answers.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <kestrow/ManagedLocale.h>
#include "country/country.h"
#include "platform/platform.h"
#include "tests/scratch.h"
#include "tests/telephony_support.h"
#include "tests/text.h"

namespace Kestrow {
namespace {

using Testing::Utf8;
using Testing::Wide;

std::vector<GEOID> enumerated;

BOOL CALLBACK Collect(GEOID id) {
    enumerated.push_back(id);
    return TRUE;
}

// Text placed in an XML element, the characters that mean something in XML
// written as entities.
std::string Escaped(const std::string& text) {
    std::string escaped;
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

std::string NarrowInfo(GEOID nation, GEOTYPE type) {
    char text[1024] = {};
    if (GetGeoInfoA(nation, type, text, sizeof text, 0) == 0) return {};
    return text;
}

WideString FriendlyName(GEOID nation) {
    WCHAR name[1024] = {};
    if (GetGeoInfoW(nation, GEO_FRIENDLYNAME, name, 1024, 0) == 0) return {};
    return name;
}

TEST(CountryListOfThePlatform, IsTheUsersNationAndAnEntryPerEnumeratedNationAndItsTable) {
    enumerated.clear();
    EnumSystemGeoID(GEOCLASS_NATION, 0, Collect);
    ASSERT_GT(enumerated.size(), 200u);

    // The document and the table as the platform's answers make them.
    std::string document = "<CListRoot><DefCntr>" +
                           Escaped(NarrowInfo(GetUserGeoID(GEOCLASS_NATION), GEO_ISO2)) +
                           "</DefCntr>";
    std::string table =
        "Geo Id|GEO_ISO2|GEO_ISO3|GEO_RFC1766|GEO_LCID|GEO_FRIENDLYNAME|GEO_OFFICIALNAME|"
        "GEO_TIMEZONES|GEO_OFFICIALLANGUAGES\n";
    for (GEOID nation : enumerated) {
        if (nation == 304 || nation == 313) continue;
        const std::string iso2 = NarrowInfo(nation, GEO_ISO2);
        table += std::to_string(nation) + "|" + iso2 + "|" + NarrowInfo(nation, GEO_ISO3) + "|";
        document += "<Country><iso>" + Escaped(iso2) + "</iso><CName>" +
                    Escaped(Utf8(FriendlyName(nation))) + "</CName></Country>";
    }
    document += "</CListRoot>";

    for (int call = 1; call <= 2; ++call) {
        WideString list;
        EXPECT_EQ(
            Testing::StandardOutputOf([&] { list = ManagedLocale().GetCountryList().Text(); }),
            table)
            << call;
        EXPECT_EQ(Utf8(list), document) << call;
    }
}

TEST(CountryListOfThePlatform, ItsTableIsWrittenOutWhenTheCallReturns) {
    // A host that writes to the same output by other means (the .NET
    // runtime's console, say) must find the table there before its own text.
    std::string writtenOnReturn;
    const std::string table = Testing::StandardOutputOf([&] {
        ManagedLocale().GetCountryList();
        // Read as text, as the capture reads it, so that line breaks read alike.
        std::ostringstream text;
        text << std::ifstream(Testing::TestFolder() / "standard-output.txt").rdbuf();
        writtenOnReturn = text.str();
    });
    ASSERT_GT(table.size(), 1000u);
    EXPECT_EQ(writtenOnReturn.size(), table.size());
}

TEST(CountryListOfThePlatform, TheTwoLetterCodeIsTheUsersNations) {
    ManagedLocale locale;
    EXPECT_EQ(locale.GetTwoLetterCountryCode().Text(),
              Wide(NarrowInfo(GetUserGeoID(GEOCLASS_NATION), GEO_ISO2)));
}

// The platform's telephony country list, as the lookup reads it.
struct TelephonyCountry {
    DWORD id;
    DWORD code;
    WideString name;
};

std::vector<TelephonyCountry> TelephonyCountries() {
    const std::vector<char> answer = Testing::WholeAnswer(Testing::AskCountries);
    EXPECT_FALSE(answer.empty());
    if (answer.empty()) return {};
    const auto* list = reinterpret_cast<const LINECOUNTRYLIST*>(answer.data());
    const auto* entries =
        reinterpret_cast<const LINECOUNTRYENTRY*>(answer.data() + list->dwCountryListOffset);
    std::vector<TelephonyCountry> countries;
    for (DWORD i = 0; i < list->dwNumCountries; ++i) {
        WCHAR name[256] = {};
        MultiByteToWideChar(CP_THREAD_ACP, 0, answer.data() + entries[i].dwCountryNameOffset, -1,
                            name, 256);
        countries.push_back({entries[i].dwCountryID, entries[i].dwCountryCode, name});
    }
    return countries;
}

WideString WithAsciiCase(WideString text, bool upper) {
    for (auto& c : text) {
        if (upper && c >= u'a' && c <= u'z') c = static_cast<WCHAR>(c - u'a' + u'A');
        if (!upper && c >= u'A' && c <= u'Z') c = static_cast<WCHAR>(c - u'A' + u'a');
    }
    return text;
}

// The Latin-1 letters whose case is turned; nothing else changes.
WideString WithLatin1CaseTurned(WideString text) {
    for (auto& c : text) {
        if (c >= 0xC0 && c <= 0xDE && c != 0xD7) {
            c = static_cast<WCHAR>(c + 0x20);
        } else if (c >= 0xE0 && c <= 0xFE && c != 0xF7) {
            c = static_cast<WCHAR>(c - 0x20);
        }
    }
    return text;
}

TEST(TelephonyCodeOfThePlatform, ACountryIsFoundByItsNameInAnyCaseOfItsAsciiLettersOnly) {
    const auto countries = TelephonyCountries();
    ASSERT_GT(countries.size(), 200u);
    // The first country of the list whose name is the same in ASCII case.
    const auto first = [&](const WideString& name) {
        for (const auto& country : countries) {
            if (WithAsciiCase(country.name, true) == WithAsciiCase(name, true)) return &country;
        }
        return static_cast<const TelephonyCountry*>(nullptr);
    };
    // Every sixteenth country, and each whose name has a letter outside
    // ASCII (a lookup reads the whole list, which takes Wine a while).
    for (std::size_t i = 0; i < countries.size(); ++i) {
        const auto& country = countries[i];
        const WideString turned = WithLatin1CaseTurned(country.name);
        if (i % 16 != 0 && turned == country.name) continue;
        for (const WideString& sought :
             {WithAsciiCase(country.name, true), WithAsciiCase(country.name, false)}) {
            DWORD id = 0, code = 0;
            ASSERT_EQ(Locale::LookUpTapiFromGeoInfo(&id, &code, sought.c_str()), 1) << Utf8(sought);
            EXPECT_EQ(id, first(sought)->id) << Utf8(sought);
            EXPECT_EQ(code, first(sought)->code) << Utf8(sought);
        }
        // Another case of a letter outside ASCII is another name.
        if (turned != country.name && first(turned) == nullptr) {
            DWORD id = 999, code = 999;
            EXPECT_EQ(Locale::LookUpTapiFromGeoInfo(&id, &code, turned.c_str()), 0) << Utf8(turned);
            EXPECT_EQ(code, 999u);
        }
    }
}

}  // namespace
}  // namespace Kestrow

// The POSIX geographic service: the user's nation from the locale variables,
// and ICU's data.
#include <gtest/gtest.h>
#include <unicode/uloc.h>

#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "platform/posix/geography/locale_name.h"
#include "platform/posix/simulation.h"
#include "tests/text.h"

namespace Kestrow {
namespace {

using Testing::Wide;

class PosixGeography : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            if (const char* value = std::getenv(variable)) saved_.emplace_back(variable, value);
            unsetenv(variable);
        }
    }
    void TearDown() override {
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) unsetenv(variable);
        for (const auto& [variable, value] : saved_) setenv(variable.c_str(), value.c_str(), 1);
        Simulation::ResetGeography();
    }

private:
    std::vector<std::pair<std::string, std::string>> saved_;
};

TEST_F(PosixGeography, TheUsersNationIsTheTerritoryOfTheLocaleVariables) {
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        GEOID expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, "de_CH.UTF-8", 223},
        {nullptr, nullptr, "en_US", 244},
        {nullptr, nullptr, "fr_FR.ISO-8859-1@euro", 84},
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", 94},
        {"ja_JP.UTF-8", "de_DE.UTF-8", "en_US.UTF-8", 122},
        {"", "", "de_AT", 14},  // empty variables do not count
        {nullptr, nullptr, "C.UTF-8", GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "POSIX", GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "en", GEOID_NOT_AVAILABLE},
        {nullptr, nullptr, "es_419.UTF-8", GEOID_NOT_AVAILABLE},  // a region, not a nation
        {nullptr, nullptr, "zh_Hant_TW.UTF-8", 237},              // a script before the place
        {nullptr, nullptr, "sr_Latn_RS", 271},
        {nullptr, nullptr, "de-CH", 223},  // BCP 47
        {nullptr, nullptr, "sr-Cyrl-ME", 270},
        {nullptr, nullptr, "ca_ES.UTF-8@valencia", 217},
        {nullptr, nullptr, nullptr, GEOID_NOT_AVAILABLE},
    };
    for (const auto& c : cases) {
        const std::pair<const char*, const char*> settings[] = {
            {"LC_ALL", c.lcAll}, {"LC_MESSAGES", c.lcMessages}, {"LANG", c.lang}};
        for (const auto& [variable, value] : settings) {
            value ? setenv(variable, value, 1) : unsetenv(variable);
        }
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    EXPECT_EQ(GetUserGeoID(GEOCLASS_REGION), GEOID_NOT_AVAILABLE);
}

TEST_F(PosixGeography, NationsCarryIcusCodesNamesAndLanguages) {
    struct Case {
        GEOID nation;
        GEOTYPE type;
        const char* expected;
    };
    const Case cases[] = {
        {223, GEO_ISO3, "CHE"},
        {223, GEO_RFC1766, "de-ch"},
        {223, GEO_FRIENDLYNAME, "Switzerland"},
        {244, GEO_RFC1766, "en-us"},
        {244, GEO_FRIENDLYNAME, "United States"},
        {244, GEO_NATION, "244"},
    };
    for (const auto& c : cases) {
        char narrow[64] = {};
        WCHAR wide[64] = {};
        EXPECT_EQ(GetGeoInfoA(c.nation, c.type, narrow, sizeof narrow, 0),
                  static_cast<int>(std::strlen(c.expected) + 1))
            << c.nation << " " << c.type;
        EXPECT_STREQ(narrow, c.expected) << c.nation << " " << c.type;
        GetGeoInfoW(c.nation, c.type, wide, 64, 0);
        EXPECT_EQ(WideString(wide), Wide(c.expected)) << c.nation << " " << c.type;
    }
    char text[64];
    EXPECT_EQ(GetGeoInfoA(244, 10 /* GEO_TIMEZONES */, text, sizeof text, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_FLAGS));
}

TEST_F(PosixGeography, TheUserInterfaceLanguageFollowsTheLocale) {
    const std::pair<const char*, LANGID> cases[] = {
        {"de_CH.UTF-8", 0x0807}, {"de-CH", 0x0807},      {"sr_Latn_RS", 0x241A},
        {"zh_TW", 0x0404},       {"zh_Hant_TW", 0x0404}, {"pt_BR.UTF-8@x", 0x0416},
        {"en", 0x0009},          {"xx_YY", 0x0409},      {"C", 0x0409},
    };
    for (const auto& [locale, language] : cases) {
        setenv("LANG", locale, 1);
        EXPECT_EQ(GetUserDefaultUILanguage(), language) << locale;
    }
}

TEST_F(PosixGeography, LocaleNamesAreReadAsIcuReadsThem) {
    const char* names[] = {"de_CH",      "de_CH.UTF-8@euro",
                           "de-CH",      "zh_Hant_TW",
                           "zh-Hant-TW", "sr_Latn_RS.UTF-8",
                           "es_419",     "en_US_POSIX",
                           "C",          "C.UTF-8",
                           "POSIX",      "en",
                           "fil_PH",     "ca_ES@valencia",
                           "de_ch",      "EN_gb.ISO-8859-1",
                           "und_CH",     "x",
                           "de__CH",     "sr_Latn",
                           "uz_Arab_AF", "en_150",
                           "de_CHE",     "pt_BR_x"};
    for (const char* name : names) {
        char territory[ULOC_COUNTRY_CAPACITY] = {};
        UErrorCode status = U_ZERO_ERROR;
        uloc_getCountry(name, territory, sizeof territory, &status);
        GEOID expected = GEOID_NOT_AVAILABLE;
        for (const auto& nation : Simulation::PlatformNations()) {
            if (nation.iso2 == territory) expected = nation.id;
        }
        setenv("LANG", name, 1);
        EXPECT_EQ(GetUserGeoID(GEOCLASS_NATION), expected) << name << ": " << territory;
    }
}

TEST(PlatformNations, EachHasANameOfItsOwnAsThePlatformsTableNamesIt) {
    std::map<WideString, GEOID> names;
    for (const auto& nation : Simulation::PlatformNations()) {
        const auto [other, added] = names.emplace(nation.friendlyName, nation.id);
        EXPECT_TRUE(added) << nation.id << " and " << other->second << " share a name";
    }
    EXPECT_EQ(names.at(Wide("Serbia and Montenegro (Former)")), 269);
    EXPECT_EQ(names.at(Wide("Serbia")), 271);
    EXPECT_EQ(names.at(WideString(u"C\u00F4te d'Ivoire")), 119);
}

}  // namespace
}  // namespace Kestrow

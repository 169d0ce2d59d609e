// The POSIX telephony service: libphonenumber's countries under the
// geographic service's names, and dialling locations from the settings file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/posix/simulation.h"
#include "tests/scratch.h"
#include "tests/telephony_support.h"

namespace Kestrow {
namespace {

using namespace Testing;

constexpr DWORD kVersion = 0x00010004;

class PosixTelephony : public ::testing::Test {
protected:
    void SetUp() override {
        Remove(SettingsFile());
        fs::create_directories(SettingsFile().parent_path());
    }

    static fs::path SettingsFile() {
        return RunnerFolder("XDG_CONFIG_HOME") / "kestrow" / "telephony.ini";
    }
};

TEST_F(PosixTelephony, CountriesAreNamedAsTheirNationsAndCarryTheirDiallingCodes) {
    const auto buffer = WholeAnswer(AskCountries);
    const auto* list = reinterpret_cast<const LINECOUNTRYLIST*>(buffer.data());
    const auto* entries =
        reinterpret_cast<const LINECOUNTRYENTRY*>(buffer.data() + list->dwCountryListOffset);
    int named = 0;
    for (DWORD i = 0; i < list->dwNumCountries; ++i) {
        const auto& entry = entries[i];
        EXPECT_EQ(entry.dwNextCountryID,
                  i + 1 < list->dwNumCountries ? entries[i + 1].dwCountryID : 0u);
        char friendly[256] = {};
        if (GetGeoInfoA(static_cast<GEOID>(entry.dwCountryID), GEO_FRIENDLYNAME, friendly,
                        sizeof friendly, 0) > 0) {
            EXPECT_STREQ(buffer.data() + entry.dwCountryNameOffset, friendly);
            ++named;
        }
        const std::pair<DWORD, DWORD> known[] = {{244, 1}, {223, 41}, {0x4143, 247}};  // 0x4143: AC
        for (const auto& [id, code] : known) {
            if (entry.dwCountryID == id) {
                EXPECT_EQ(entry.dwCountryCode, code) << id;
            }
        }
    }
    EXPECT_EQ(named + 2, static_cast<int>(list->dwNumCountries));  // all but AC and TA

    LINECOUNTRYLIST one;
    std::memset(&one, 0, sizeof one);
    one.dwTotalSize = sizeof one;
    EXPECT_EQ(lineGetCountryA(9999, kVersion, &one), LINEERR_INVALCOUNTRYCODE);
}

// The list in UTF-8 is made with the library; under the same code set by
// another name it is made at run time, and the two are the same bytes. In
// Latin-1 the names are the nations' names in it.
TEST_F(PosixTelephony, TheCountryListIsTheSameWhereverItIsMade) {
    Simulation::SetCodeSet("UTF-8");
    const auto made = WholeAnswer(AskCountries);
    Simulation::SetCodeSet("utf8");
    EXPECT_EQ(WholeAnswer(AskCountries), made);

    Simulation::SetCodeSet("ISO-8859-1");
    const auto latin = WholeAnswer(AskCountries);
    const auto* list = reinterpret_cast<const LINECOUNTRYLIST*>(latin.data());
    const auto* entries =
        reinterpret_cast<const LINECOUNTRYENTRY*>(latin.data() + list->dwCountryListOffset);
    bool aland = false;
    for (DWORD i = 0; i < list->dwNumCountries; ++i) {
        aland = aland ||
                std::strcmp(latin.data() + entries[i].dwCountryNameOffset, "\xC5land Islands") == 0;
    }
    EXPECT_TRUE(aland);
    Simulation::ResetCodeSet();
}

TEST_F(PosixTelephony, LocationsComeFromTheSettingsFile) {
    EXPECT_TRUE(WholeAnswer(AskCaps).empty());
    LINETRANSLATECAPS caps;
    std::memset(&caps, 0, sizeof caps);
    caps.dwTotalSize = sizeof caps;
    EXPECT_EQ(lineGetTranslateCapsA(0, kVersion, &caps), LINEERR_INIFILECORRUPT);

    WriteText(SettingsFile(),
              "[Locations]\nCurrent=7\n[Location3]\nName=Office\nCountry=US\nAreaCode=212\n"
              "[Location7]\nName=Home\nCountry=ch\n[Location9]\nCountry=nowhere\n[Other]\n"
              "Country=DE\n");
    const auto buffer = WholeAnswer(AskCaps);
    ASSERT_FALSE(buffer.empty());
    const auto* whole = reinterpret_cast<const LINETRANSLATECAPS*>(buffer.data());
    EXPECT_EQ(whole->dwCurrentLocationID, 7u);
    struct Expected {
        DWORD id, countryCode, countryId;
        const char* name;
        const char* areaCode;
    };
    const Expected expected[] = {{3, 1, 244, "Office", "212"}, {7, 41, 223, "Home", ""}};
    ASSERT_EQ(whole->dwNumLocations, std::size(expected));
    const auto* locations =
        reinterpret_cast<const LINELOCATIONENTRY*>(buffer.data() + whole->dwLocationListOffset);
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(locations[i].dwPermanentLocationID, expected[i].id) << i;
        EXPECT_EQ(locations[i].dwCountryCode, expected[i].countryCode) << i;
        EXPECT_EQ(locations[i].dwCountryID, expected[i].countryId) << i;
        EXPECT_STREQ(buffer.data() + locations[i].dwLocationNameOffset, expected[i].name) << i;
        EXPECT_STREQ(buffer.data() + locations[i].dwCityCodeOffset, expected[i].areaCode) << i;
    }
}

TEST_F(PosixTelephony, EveryLocationIsReadAndACurrentThatIsNoNumberMeansTheFirst) {
    std::string many = "[Locations]\nCurrent=6000\n";
    for (int i = 1; i <= 6000; ++i) {
        many += "[Location" + std::to_string(i) + "]\nCountry=" + (i == 6000 ? "CH" : "US") + "\n";
    }
    WriteText(SettingsFile(), many);
    auto buffer = WholeAnswer(AskCaps);
    ASSERT_FALSE(buffer.empty());
    auto* whole = reinterpret_cast<const LINETRANSLATECAPS*>(buffer.data());
    ASSERT_EQ(whole->dwNumLocations, 6000u);
    const auto* last =
        reinterpret_cast<const LINELOCATIONENTRY*>(buffer.data() + whole->dwLocationListOffset) +
        5999;
    EXPECT_EQ(whole->dwCurrentLocationID, 6000u);
    EXPECT_EQ(last->dwPermanentLocationID, 6000u);
    EXPECT_EQ(last->dwCountryCode, 41u);

    // Text that is no location's number, and numbers past 32 bits, name no
    // location of their own.
    for (const char* current : {"abc", "-1", "4294967296", "99999999999999999999", "7x", ""}) {
        WriteText(SettingsFile(),
                  std::string("[Locations]\nCurrent=") + current +
                      "\n[Location5]\nCountry=AT\n[Location4294967295]\nCountry=US\n");
        buffer = WholeAnswer(AskCaps);
        ASSERT_FALSE(buffer.empty()) << current;
        whole = reinterpret_cast<const LINETRANSLATECAPS*>(buffer.data());
        EXPECT_EQ(whole->dwCurrentLocationID, 5u) << current;
    }
}

}  // namespace
}  // namespace Kestrow

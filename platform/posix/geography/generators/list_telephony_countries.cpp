// Build tool: prints the telephony service's country list as C++
// initializers for telephony.cpp: every region that libphonenumber knows
// (listed by list_calling_codes), with its dialling code, under the id and
// the English name of each nation of that region (listed by list_nations), in
// id order. Ascension (AC) and Tristan da Cunha (TA), regions of no nation of
// their own, take their two letters as a 16-bit id (0x4143, 0x5441).
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/posix/geography/generators/utf16_literal.h"

namespace {

struct Nation {
    long id;
    const char* iso2;
    const char* iso3;
    const char16_t* name;
    const char* languageTag;
};

constexpr Nation kNations[] = {
#include "nations.inc"
};

struct CallingCode {
    const char* region;
    int code;
};

constexpr CallingCode kCallingCodes[] = {
#include "calling_codes.inc"
};

struct Country {
    long id;
    int code;
    std::string region;
    std::u16string name;
};

}  // namespace

int main() {
    std::vector<Country> countries;
    for (const auto& [region, code] : kCallingCodes) {
        bool found = false;
        for (const auto& nation : kNations) {
            if (std::string(nation.iso2) != region) continue;
            countries.push_back({nation.id, code, region, nation.name});
            found = true;
        }
        if (found) continue;
        const std::string name = std::string(region) == "AC"   ? "Ascension Island"
                                 : std::string(region) == "TA" ? "Tristan da Cunha"
                                                               : region;
        countries.push_back(
            {(region[0] << 8) | region[1], code, region, std::u16string(name.begin(), name.end())});
    }
    std::sort(countries.begin(), countries.end(),
              [](const Country& a, const Country& b) { return a.id < b.id; });
    std::printf("// Made by list_telephony_countries: id, dialling code, region, English name.\n");
    for (const auto& country : countries) {
        std::printf("{%ld, %d, \"%s\", %s},\n", country.id, country.code, country.region.c_str(),
                    Kestrow::Generators::Utf16Literal(country.name).c_str());
    }
    return countries.empty() ? 1 : 0;
}

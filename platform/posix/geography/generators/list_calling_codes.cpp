// Build tool: prints every region that libphonenumber knows with its
// international dialling code, as C++ initializers for telephony.cpp. Taking
// them at build time spares every host process libphonenumber's start-up.
#include <phonenumbers/phonenumberutil.h>

#include <cstdio>
#include <set>
#include <string>

int main() {
    const auto* numbers = i18n::phonenumbers::PhoneNumberUtil::GetInstance();
    std::set<std::string> regions;
    numbers->GetSupportedRegions(&regions);
    std::printf("// Made by list_calling_codes from libphonenumber: region, dialling code.\n");
    for (const auto& region : regions) {
        std::printf("{\"%s\", %d},\n", region.c_str(), numbers->GetCountryCodeForRegion(region));
    }
    return regions.empty() ? 1 : 0;
}

// The workers of the country list, the two-letter country code and the
// telephony country code.
#pragma once

#include "platform/platform.h"

namespace Kestrow {

// The country list being built: process-wide, since the platform's
// enumeration callback takes no context of its own. Empty while no list has
// been built; afterwards the last list.
extern WideString m_cListString;

// Called back by the platform once per nation while the list is built.
BOOL CALLBACK EnumGeoInfoProc(GEOID gId);

namespace Locale {

// The country list document (see country_list.cpp); CountryList receives a
// new system string, or null when none can be made.
void GetCountryList(BSTR* CountryList);

// The user's nation's two-letter ISO code; code receives a new system string,
// or null when none can be made.
void GetTwoLetterCountryCode(BSTR* code);

// The telephony service's current dialling location: 1 when the service
// answered, and then the matching location's country id and dialling code,
// written only when a location matched; 0 on an error of the service.
int GetTapiInfo(LPDWORD dwcountryid, LPDWORD dwcountrycode);

// The telephony service's country of the given name (null: the friendly name
// of the user's nation), matched without regard to the case of ASCII letters:
// 1 and its id and dialling code when found, else 0 and nothing written.
int LookUpTapiFromGeoInfo(LPDWORD dwCountryId, LPDWORD dwCountryCode, LPCWSTR lpCountryName);

}  // namespace Locale
}  // namespace Kestrow

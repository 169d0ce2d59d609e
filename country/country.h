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

}  // namespace Locale
}  // namespace Kestrow

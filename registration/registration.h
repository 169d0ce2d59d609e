// The workers of the registration request.
#pragma once

#include "platform/platform.h"

namespace Kestrow::Locale {

// The operating-system code of the running system (see os_value.cpp).
DWORD GetOSValue();

// Leaves the machine's born-on date in tszBornOnDate, making and storing it
// when the born-on record holds none (see born_date.cpp).
void BornDate();

// The registration request for the application id, in UTF-16 (see
// request.cpp); null when it cannot be made. lpwCountryName names the
// telephony country, or is null for the current dialling location's.
BSTR GetSystemInfoRegXml(LPCWSTR lpwCountryName, int appID);

}  // namespace Kestrow::Locale

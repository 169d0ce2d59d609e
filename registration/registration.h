// The workers of the registration request.
#pragma once

#include "platform/platform.h"

namespace Kestrow::Locale {

// The operating-system code of the running system (see os_value.cpp).
DWORD GetOSValue();

}  // namespace Kestrow::Locale

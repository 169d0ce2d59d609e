// Text between the command line (UTF-16, as the platform gives it), the
// terminal (UTF-8) and the library (UTF-16).
#pragma once

#include <string>
#include <string_view>

#include <kestrow/ManagedLocale.h>

namespace Kestrow::Cli {

// UTF-16 text as UTF-8.
std::string Utf8(const WideString& text);

// Text as a message shows it, on one line and with nothing that a terminal
// would act on: a control character is written \t, \n, \r or \xNN, a byte
// that is no UTF-8 \xNN, and a backslash \\.
std::string Shown(std::string_view utf8);

}  // namespace Kestrow::Cli

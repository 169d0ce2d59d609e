// The parts of a locale name: POSIX names (de_CH.UTF-8@euro), names with a
// script (sr_Latn_RS, zh_Hant_TW) and BCP 47 tags (de-CH), read as ICU
// reads them.
#pragma once

#include <string>
#include <string_view>

namespace Kestrow::Posix {

struct LocaleName {
    std::string language;   // lower case: "de"
    std::string script;     // title case: "Latn", or empty
    std::string territory;  // upper case: "CH" (or "CHE"), a region such as "419", or empty
};

LocaleName ParseLocaleName(std::string_view name);

}  // namespace Kestrow::Posix

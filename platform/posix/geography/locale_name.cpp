#include "platform/posix/geography/locale_name.h"

#include <algorithm>
#include <cctype>

namespace Kestrow::Posix {
namespace {

bool AllOf(std::string_view text, int (*test)(int)) {
    return std::all_of(text.begin(), text.end(),
                       [test](char c) { return test(static_cast<unsigned char>(c)) != 0; });
}

std::string Cased(std::string_view text, int (*change)(int)) {
    std::string cased(text);
    for (char& c : cased) c = static_cast<char>(change(static_cast<unsigned char>(c)));
    return cased;
}

}  // namespace

LocaleName ParseLocaleName(std::string_view name) {
    // The code set (.UTF-8) and the modifier (@euro) say nothing of the place.
    name = name.substr(0, name.find_first_of(".@"));
    LocaleName parts;
    std::size_t start = 0;
    int index = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("_-", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (index == 0) {
            // "und", the undetermined language, is no language at all.
            parts.language = Cased(part, std::tolower);
            if (parts.language == "und") parts.language.clear();
        } else if (index == 1 && part.size() == 4 && AllOf(part, std::isalpha)) {
            parts.script =
                Cased(part.substr(0, 1), std::toupper) + Cased(part.substr(1), std::tolower);
        } else {
            // The territory follows the language and the script: two letters,
            // three (its ISO 3166 alpha-3 code), or a region's three digits.
            if (((part.size() == 2 || part.size() == 3) && AllOf(part, std::isalpha)) ||
                (part.size() == 3 && AllOf(part, std::isdigit))) {
                parts.territory = Cased(part, std::toupper);
            }
            break;
        }
        ++index;
        start = end + 1;
    }
    return parts;
}

}  // namespace Kestrow::Posix

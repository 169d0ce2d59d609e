// Reading the registration request in tests.
#pragma once

#include <string>

#include "facade/ManagedLocale.h"
#include "platform/platform.h"

namespace Kestrow::Testing {

inline std::string Utf8(const WideString& text) {
    if (text.empty()) return {};
    const int size = static_cast<int>(text.size());
    std::string narrow(static_cast<std::size_t>(
                           WideCharToMultiByte(CP_UTF8, 0, text.data(), size, nullptr, 0, nullptr, nullptr)),
                       '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), size, narrow.data(), static_cast<int>(narrow.size()),
                        nullptr, nullptr);
    return narrow;
}

// The raw text of an attribute of the request, or "(missing)".
inline std::string Attribute(const std::string& request, const std::string& name) {
    const std::string start = " " + name + "=\"";
    const std::size_t from = request.find(start);
    if (from == std::string::npos) return "(missing)";
    const std::size_t value = from + start.size();
    return request.substr(value, request.find('"', value) - value);
}

inline std::string Request(const char* country, int appId) {
    const std::string ascii = country;
    return Utf8(ManagedLocale().GetSystemInfo(Host::String(WideString(ascii.begin(), ascii.end())), appId).Text());
}

}  // namespace Kestrow::Testing

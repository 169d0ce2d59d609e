// Small helpers for writing UTF-16 test data the same way on every platform.
#pragma once

#include <string_view>

#include "platform/platform.h"

namespace Kestrow::Testing {

// ASCII text as UTF-16, NULs included.
inline WideString Wide(std::string_view ascii) { return WideString(ascii.begin(), ascii.end()); }

// UTF-16 text read up to its first NUL, as a worker reads it.
inline WideString UpToNul(const WCHAR* text) { return text ? WideString(text) : WideString(); }

}  // namespace Kestrow::Testing

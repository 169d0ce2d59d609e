// Narrow text inside the POSIX layer.
#pragma once

#include <string>

#include "platform/platform.h"

namespace Kestrow::Posix {

// UTF-16 text in the thread's ANSI code page; what the code page cannot hold
// becomes its default character.
std::string AnsiText(const WideString& text);

}  // namespace Kestrow::Posix

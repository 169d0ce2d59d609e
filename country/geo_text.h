// Reading the geographic service's narrow text as UTF-16.
#pragma once

#include "platform/platform.h"

namespace Kestrow {

// Reads the nation's information of the given type, narrow, into a 1024-byte
// buffer: empty when the read fails.
void ReadGeoInfo(GEOID nation, GEOTYPE type, char (&buffer)[1024]);

// The same, converted with the thread's ANSI code page; empty when the read
// or the conversion fails.
WideString NarrowGeoInfo(GEOID nation, GEOTYPE type, char (&buffer)[1024]);

// Narrow text converted to UTF-16 with the thread's ANSI code page; empty
// when it cannot be converted.
WideString Widened(const char* text);

}  // namespace Kestrow

// Times as Windows counts them.
#pragma once

#include <time.h>

#include "platform/posix/types.h"

namespace Kestrow::Posix {

// A time of the system's clock (CLOCK_REALTIME, a file's times) as a FILETIME.
FILETIME WindowsTime(const timespec& time);

}  // namespace Kestrow::Posix

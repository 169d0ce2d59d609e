// The UTC clock, which tests may stop at a time of their choosing, and times
// as Windows counts them.
#include <time.h>

#include <optional>

#include "platform/posix/simulation.h"
#include "platform/posix/system/clock.h"

namespace Kestrow::Simulation {
namespace {
std::optional<SYSTEMTIME> fixedTime;
}

void SetSystemTime(const SYSTEMTIME& time) { fixedTime = time; }

void ResetSystemTime() { fixedTime.reset(); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Win32 {

void GetSystemTime(LPSYSTEMTIME time) {
    if (time == nullptr) return;
    if (Simulation::fixedTime) {
        *time = *Simulation::fixedTime;
        return;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    tm utc;
    gmtime_r(&now.tv_sec, &utc);
    time->wYear = static_cast<WORD>(utc.tm_year + 1900);
    time->wMonth = static_cast<WORD>(utc.tm_mon + 1);
    time->wDayOfWeek = static_cast<WORD>(utc.tm_wday);
    time->wDay = static_cast<WORD>(utc.tm_mday);
    time->wHour = static_cast<WORD>(utc.tm_hour);
    time->wMinute = static_cast<WORD>(utc.tm_min);
    time->wSecond = static_cast<WORD>(utc.tm_sec);
    time->wMilliseconds = static_cast<WORD>(now.tv_nsec / 1000000);
}

}  // namespace Kestrow::Win32

namespace Kestrow::Posix {

FILETIME WindowsTime(const timespec& time) {
    constexpr unsigned long long kSecondsFrom1601To1970 = 11644473600ULL;
    const unsigned long long ticks =
        (static_cast<unsigned long long>(time.tv_sec) + kSecondsFrom1601To1970) * 10000000ULL +
        static_cast<unsigned long long>(time.tv_nsec) / 100;
    return {static_cast<DWORD>(ticks & 0xFFFFFFFF), static_cast<DWORD>(ticks >> 32)};
}

}  // namespace Kestrow::Posix

// A child program for the mutex tests, built for both platforms:
//   mutex_tool try NAME FILE  writes "free" to FILE when it gets the user's
//                             mutex NAME at once (and then releases it),
//                             "owned" when another owns it
//   mutex_tool keep NAME      gets the mutex and ends without releasing it
// It ends with 2 when it has no mutex of the name.
#include <fstream>
#include <string>

#include "platform/platform.h"

using namespace Kestrow::Win32;

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string mode = argv[1];
    HANDLE mutex = CreateMutexA(nullptr, FALSE, argv[2]);
    if (mutex == nullptr) return 2;
    const DWORD waited = WaitForSingleObject(mutex, 0);
    const bool got = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    if (mode == "keep") return got ? 0 : 1;
    if (mode != "try" || argc != 4) return 2;
    std::ofstream(argv[3]) << (got ? "free" : "owned");
    if (got) ReleaseMutex(mutex);
    CloseHandle(mutex);
    return 0;
}

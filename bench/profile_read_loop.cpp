// Reads one key of a private-profile file COUNT times: a whole process to be
// timed against the same process with COUNT 0 (see profile-vs-wine.sh).
//
// usage: profile_read_loop FILE SECTION KEY COUNT
#include <cstdio>
#include <cstdlib>

#include "platform/platform.h"

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: profile_read_loop FILE SECTION KEY COUNT\n");
        return 2;
    }
    const long count = std::strtol(argv[4], nullptr, 10);
    char value[256];
    unsigned long total = 0;
    for (long i = 0; i < count; ++i) {
        total += GetPrivateProfileStringA(argv[2], argv[3], "", value, sizeof value, argv[1]);
    }
    // The sum keeps the reads from being optimized away and checks they found the key.
    std::printf("%lu\n", total);
    return 0;
}

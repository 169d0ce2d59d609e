// A host of the shared library, linked with it as a C application links it
// and finding it where the dynamic linker is told (LD_LIBRARY_PATH): starts a
// background download job through the C interface and ends.
//   library_host URL LOCAL PROGRAM NAME
// The texts are ASCII.
#include <cstdio>
#include <string>

#include "kestrow/kestrow.h"

namespace {

std::basic_string<kestrow_char> Wide(const char* text) {
    std::basic_string<kestrow_char> wide;
    for (; *text != '\0'; ++text) wide += static_cast<unsigned char>(*text);
    return wide;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: library_host URL LOCAL PROGRAM NAME\n");
        return 2;
    }
    kestrow_start_bits_job(Wide(argv[1]).c_str(), Wide(argv[2]).c_str(), Wide(argv[3]).c_str(),
                           Wide(argv[4]).c_str(), nullptr);
    return 0;
}

// The private-profile files that the benchmarks read.
#pragma once

#include <cstdio>
#include <string>

namespace Kestrow::Bench {

// A file of one section holding keys key1 .. keyN, each with a value of the
// same digits; it answers the file's path.
inline std::string WriteProfile(const std::string& path, int keys) {
    std::string text = "[Bios Strings]\r\n";
    for (int i = 1; i <= keys; ++i) {
        text += "key" + std::to_string(i) + "=value " + std::to_string(i) + "\r\n";
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file != nullptr) {
        std::fwrite(text.data(), 1, text.size(), file);
        std::fclose(file);
    }
    return path;
}

}  // namespace Kestrow::Bench

// The knobs of the maker's stand-ins, read from the environment, so that a
// test can make one stand-in go wrong in the ways a real tool does.
//
//   KESTROW_STANDIN_OUTPUT    a file whose text the stand-in gives as its output
//                             (by default a good output of its own)
//   KESTROW_STANDIN_LEAVE_OUT keys, separated by commas, whose lines are left out
//   KESTROW_STANDIN_FLOOD     bytes of filler lines written before the output
//   KESTROW_STANDIN_STDERR    1: every other line goes to standard error
//   KESTROW_STANDIN_CRASH     1: the stand-in aborts halfway through its output
//   KESTROW_STANDIN_NO_FILE   1: the system-information stand-in leaves no file
//   KESTROW_STANDIN_LOG       a file to which each run appends its arguments
//   KESTROW_STANDIN_LEAVE_BEHIND a stop file: the BIOS-strings stand-in leaves a
//                                process behind that holds its output open while
//                                the file exists (see linger.h)
//   KESTROW_STANDIN_LINGER    milliseconds that a tool's stand-in goes on after
//                             its output (the BIOS-strings one after it has
//                             closed its standard output and error), before
//                             it logs "ended" and ends
#pragma once

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace Kestrow::Standins {

// A knob's value; an empty one counts as unset.
inline const char* Setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

inline bool Knob(const char* name) {
    const char* value = Setting(name);
    return value != nullptr && std::string(value) == "1";
}

// The output's lines, each with its line break: the given file's, or the
// default text; lines of left-out keys are dropped.
inline std::vector<std::string> OutputLines(const std::string& defaultText) {
    std::string text = defaultText;
    if (const char* file = Setting("KESTROW_STANDIN_OUTPUT")) {
        std::ostringstream bytes;
        bytes << std::ifstream(file, std::ios::binary).rdbuf();
        text = bytes.str();
    }
    std::vector<std::string> leftOut;
    if (const char* keys = Setting("KESTROW_STANDIN_LEAVE_OUT")) {
        std::stringstream list(keys);
        for (std::string key; std::getline(list, key, ',');) leftOut.push_back(key + "=");
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        end = end == std::string::npos ? text.size() : end + 1;
        const std::string line = text.substr(start, end - start);
        bool keep = true;
        for (const auto& key : leftOut) keep = keep && line.rfind(key, 0) != 0;
        if (keep) lines.push_back(line);
        start = end;
    }
    return lines;
}

// Appends a line to the log, when there is one.
inline void Log(const std::string& line) {
    if (const char* log = Setting("KESTROW_STANDIN_LOG"))
        std::ofstream(log, std::ios::app | std::ios::binary) << line << "\n";
}

// Logs the run's arguments.
inline void LogRun(int argc, char** argv) {
    std::string arguments;
    for (int i = 1; i < argc; ++i) arguments += (i > 1 ? " " : "") + std::string(argv[i]);
    Log(arguments);
}

}  // namespace Kestrow::Standins

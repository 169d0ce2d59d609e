// The Desktop Entry writer over any fields: every line of the entry is its
// group's header or one of the keys that the writer writes, each value reads
// back as the field gave it, and the Exec line, read by the format's rules,
// starts the target with the arguments as Windows splits them; else the
// writer refuses the fields, and only for what the format cannot hold.
//
// The reader here follows freedesktop.org's published format, not the
// writer: a value of the string type loses its escapes first, then Exec is
// split into arguments, each plain or in double quotes.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/posix/com/shell_link.h"
#include "platform/posix/system/paths.h"

using namespace Kestrow;
using Kestrow::Fuzzing::Folder;

namespace {

// Whether a value of the string type can hold the text: no control character
// but the three that it escapes.
bool Writable(const std::string& text) {
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte < 0x20 && c != '\t' && c != '\n' && c != '\r') || byte == 0x7F) return false;
    }
    return true;
}

// A value of the string type with its escapes undone (\s, \n, \t, \r, \\);
// nothing for a backslash that starts no escape.
std::optional<std::string> Unescaped(const std::string& value) {
    std::string text;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\') {
            text += value[i];
            continue;
        }
        static const char kEscapes[] = "sntr\\", kMeanings[] = " \n\t\r\\";
        const char* escape = ++i < value.size() ? std::strchr(kEscapes, value[i]) : nullptr;
        if (escape == nullptr || *escape == '\0') return std::nullopt;
        text += kMeanings[escape - kEscapes];
    }
    return text;
}

// The arguments of an Exec command, its escapes of the string type already
// undone. Arguments are separated by spaces; an argument with a reserved
// character is quoted whole, and inside the quotes ", `, $ and \ are escaped
// by a backslash; a literal % is %% everywhere. Nothing for a command that
// breaks one of these rules, or holds a field code, which a launcher would
// expand.
std::optional<std::vector<std::string>> ExecArguments(const std::string& command) {
    constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::vector<std::string> arguments;
    for (std::size_t i = 0; i < command.size();) {
        if (command[i] == ' ') {
            ++i;
            continue;
        }
        std::string argument;
        const bool quoted = command[i] == '"';
        if (quoted) ++i;
        for (;; ++i) {
            if (i == command.size()) {
                if (quoted) return std::nullopt;  // never closed
                break;
            }
            const char c = command[i];
            if (c == '%') {
                if (i + 1 == command.size() || command[i + 1] != '%') return std::nullopt;
                argument += '%';
                ++i;
            } else if (!quoted) {
                if (c == ' ') break;
                if (std::strchr(kReserved, c) != nullptr) return std::nullopt;
                argument += c;
            } else if (c == '"') {
                ++i;
                if (i < command.size() && command[i] != ' ') return std::nullopt;
                break;
            } else if (c == '\\') {
                if (i + 1 == command.size() || std::strchr("\"`$\\", command[i + 1]) == nullptr) {
                    return std::nullopt;
                }
                argument += command[++i];
            } else {
                if (c == '`' || c == '$') return std::nullopt;  // these must be escaped
                argument += c;
            }
        }
        arguments.push_back(argument);
    }
    return arguments;
}

// Arguments split as Windows' C runtime splits a command line after the
// program name: blanks separate them outside quotes; 2n backslashes and a
// quote are n backslashes and a quote that opens or closes quoting, 2n+1 are
// n and a literal quote; inside quotes a doubled quote is one; every other
// backslash is itself.
std::vector<std::string> WindowsArguments(const std::string& text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    for (;;) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        if (i == text.size()) return arguments;
        std::string argument;
        bool quoted = false;
        while (i < text.size() && (quoted || (text[i] != ' ' && text[i] != '\t'))) {
            if (text[i] == '\\') {
                std::size_t backslashes = 0;
                while (i < text.size() && text[i] == '\\') ++backslashes, ++i;
                const bool beforeQuote = i < text.size() && text[i] == '"';
                argument.append(beforeQuote ? backslashes / 2 : backslashes, '\\');
                if (beforeQuote && backslashes % 2 == 1) {
                    argument += '"';
                    ++i;
                }
            } else if (text[i] == '"') {
                if (quoted && i + 1 < text.size() && text[i + 1] == '"') {
                    argument += '"';
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument += text[i++];
            }
        }
        arguments.push_back(argument);
    }
}

// A path as the writer is to name the file here: a Windows path through the
// drives (paths_test holds that conversion), else the path as it is.
std::string LocalPath(const std::string& path) {
    return Posix::PosixPath(path.c_str()).value_or(path);
}

// The entry's values by key, escapes undone; nothing when a line is neither
// the group's header (the first line) nor a key of the writer's, given once.
std::optional<std::map<std::string, std::string>> Values(const std::string& entry) {
    static const char* const kKeys[] = {"Type", "Name", "Comment", "Exec", "Path", "Icon"};
    const std::string header = "[Desktop Entry]\n";
    if (entry.compare(0, header.size(), header) != 0 || entry.back() != '\n') return std::nullopt;
    std::map<std::string, std::string> values;
    for (std::size_t at = header.size(); at < entry.size();) {
        const std::size_t end = entry.find('\n', at);
        const std::string line = entry.substr(at, end - at);
        at = end + 1;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return std::nullopt;
        const std::string key = line.substr(0, equals);
        bool known = false;
        for (const char* name : kKeys) known = known || key == name;
        // Blanks after the equals sign are not the value's.
        std::size_t start = equals + 1;
        while (start < line.size() && (line[start] == ' ' || line[start] == '\t')) ++start;
        const auto value = Unescaped(line.substr(start));
        if (!known || !value || !values.emplace(key, *value).second) return std::nullopt;
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool prepared = [] {
        // Windows paths on drive C: name the target's own folder.
        setenv("KESTROW_DRIVE_C", Folder().c_str(), 1);
        return true;
    }();
    (void)prepared;
    FuzzedDataProvider data(bytes, size);
    // The object's fields hold no NUL: they come from narrow text or a file's
    // counted strings read up to one.
    const auto field = [&](std::size_t most) {
        WideString text;
        for (const char16_t unit : Fuzzing::ConsumeUtf16(data, most)) {
            if (unit != 0) text += unit;
        }
        return text;
    };
    Posix::LinkFields link;
    link.target = field(128);
    link.arguments = field(256);
    link.description = field(64);
    link.workingDirectory = field(64);
    link.iconLocation = field(64);
    // The name comes from a file name of the system, which is UTF-8.
    const auto name = Fuzzing::Utf8(field(32));
    if (!name) return 0;

    const auto entry = Posix::DesktopEntry(link, *name);
    const auto target = Fuzzing::Utf8(link.target), arguments = Fuzzing::Utf8(link.arguments),
               description = Fuzzing::Utf8(link.description),
               folder = Fuzzing::Utf8(link.workingDirectory),
               icon = Fuzzing::Utf8(link.iconLocation);
    const bool holdable = target && arguments && description && folder && icon;
    if (!entry) {
        // Refused: only what the format cannot hold.
        KESTROW_FUZZ_CHECK(link.target.empty() || name->empty() || !holdable ||
                           !Writable(LocalPath(*target)) || !Writable(*name) ||
                           !Writable(*description) || !Writable(LocalPath(*folder)) ||
                           !Writable(LocalPath(*icon)) || !Writable(*arguments));
        return 0;
    }
    KESTROW_FUZZ_CHECK(holdable);
    const auto values = Values(*entry);
    KESTROW_FUZZ_CHECK(values);
    const auto value = [&](const char* key) {
        const auto found = values->find(key);
        return found != values->end() ? found->second : std::string();
    };
    KESTROW_FUZZ_CHECK(value("Type") == "Application");
    KESTROW_FUZZ_CHECK(value("Name") == *name);
    KESTROW_FUZZ_CHECK(value("Comment") == *description);
    KESTROW_FUZZ_CHECK(value("Path") == (folder->empty() ? "" : LocalPath(*folder)));
    KESTROW_FUZZ_CHECK(value("Icon") == (icon->empty() ? "" : LocalPath(*icon)));

    const auto command = ExecArguments(value("Exec"));
    KESTROW_FUZZ_CHECK(command);
    std::vector<std::string> expected = WindowsArguments(*arguments);
    expected.insert(expected.begin(), LocalPath(*target));
    KESTROW_FUZZ_CHECK(*command == expected);
    return 0;
}

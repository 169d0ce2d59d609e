// Desktop Entries in freedesktop.org's published format, for links made on a
// Linux desktop: an application entry whose Exec line starts the link's
// target with its arguments.
//
// Exec is read in two steps, which the writer undoes in reverse: a value of
// the string type first loses its escapes (\\, \n, \t, \r, \s), then the
// command is split into arguments, each either plain or in double quotes
// within which ", `, $ and \ are escaped by a backslash; a literal % is %%
// everywhere, since % starts a field code.
#include <optional>
#include <string>

#include "platform/posix/system/paths.h"
#include "platform/posix/system/process.h"
#include "platform/posix/com/shell_link.h"
#include "platform/posix/text/text.h"

namespace Kestrow::Posix {
namespace {

// The characters for which an argument of Exec must be quoted.
constexpr const char* kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A path as this system names the file: a drive letter becomes its folder.
// A path on a drive that is not mapped stays as it is.
std::string LocalPath(const std::string& path) {
    return PosixPath(path.c_str()).value_or(path);
}

// An argument of Exec, quoted when it must be. The program's name may hold
// no '=' at all unquoted, which a reader would take for a key's.
std::string ExecArgument(const std::string& argument, bool program = false) {
    const bool quoted = argument.empty() ||
                        argument.find_first_of(kReserved) != std::string::npos ||
                        (program && argument.find('=') != std::string::npos);
    std::string written = quoted ? "\"" : "";
    for (const char c : argument) {
        if (quoted && (c == '"' || c == '`' || c == '$' || c == '\\')) written += '\\';
        if (c == '%') written += '%';
        written += c;
    }
    if (quoted) written += '"';
    return written;
}

// A value of the string type; nothing for a control character that it has no
// escape for.
std::optional<std::string> Value(const std::string& text) {
    std::string value;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\\') {
            value += "\\\\";
        } else if (c == '\n') {
            value += "\\n";
        } else if (c == '\t') {
            value += "\\t";
        } else if (c == '\r') {
            value += "\\r";
        } else if (c == ' ' && i == 0) {
            value += "\\s";  // a reader drops the blanks after '='
        } else if (c < 0x20 || c == 0x7F) {
            return std::nullopt;
        } else {
            value += static_cast<char>(c);
        }
    }
    return value;
}

}  // namespace

std::optional<std::string> DesktopEntry(const LinkFields& link, const std::string& name) {
    if (link.target.empty() || name.empty()) return std::nullopt;
    const auto target = ExactUtf8Text(link.target), arguments = ExactUtf8Text(link.arguments),
               description = ExactUtf8Text(link.description),
               folder = ExactUtf8Text(link.workingDirectory),
               icon = ExactUtf8Text(link.iconLocation);
    if (!target || !arguments || !description || !folder || !icon) return std::nullopt;
    std::string command = ExecArgument(LocalPath(*target), true);
    for (const std::string& argument : SplitArguments(arguments->c_str())) {
        command += ' ' + ExecArgument(argument);
    }

    const struct {
        const char* key;
        std::string text;
    } entries[] = {
        {"Type", "Application"},
        {"Name", name},
        {"Comment", *description},
        {"Exec", command},
        {"Path", folder->empty() ? "" : LocalPath(*folder)},
        {"Icon", icon->empty() ? "" : LocalPath(*icon)},
    };
    std::string entry = "[Desktop Entry]\n";
    for (const auto& [key, text] : entries) {
        if (text.empty()) continue;
        const auto value = Value(text);
        if (!value) return std::nullopt;
        entry += std::string(key) + '=' + *value + '\n';
    }
    return entry;
}

}  // namespace Kestrow::Posix

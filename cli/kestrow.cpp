// kestrow: asks the library, from the command line, what a host would ask.
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <kestrow/ManagedLocale.h>
#include "cli/command_line.h"
#include "cli/text.h"
#include "cli/transfer.h"
#include "platform/platform.h"

using namespace Kestrow::Win32;

namespace Kestrow::Cli {
namespace {

// Prints a host string as UTF-8 and a line break.
void PrintLine(const Host::String& text) { std::printf("%s\n", Utf8(text.Text()).c_str()); }

// The friendly name of the user's nation, which a host sends as the country.
Host::String UsersCountryName() {
    WCHAR name[256] = {};
    GetGeoInfoW(GetUserGeoID(GEOCLASS_NATION), GEO_FRIENDLYNAME, name, 256, 0);
    return Host::String(name);
}

// An option's text as the host passes it: a null string when it is not given.
Host::String OptionText(const Invocation& invocation, std::string_view name) {
    const Argument* value = invocation.OptionValue(name);
    return value != nullptr ? Host::String(value->text) : Host::String::Null();
}

int PrintRegistration(ManagedLocale& locale, const Invocation& invocation) {
    std::int32_t appId = 0;
    if (const Argument* given = invocation.OptionValue("--app-id")) {
        const auto id = StrictInteger(given->utf8);
        if (!id) {
            return UsageError(
                *invocation.command,
                "--app-id takes a whole number of 32 bits, got '" + Shown(given->utf8) + "'");
        }
        appId = *id;
    }
    const Argument* country = invocation.OptionValue("--country");
    PrintLine(locale.GetSystemInfo(country ? Host::String(country->text) : UsersCountryName(),
                                   appId));
    return kDone;
}

int PrintOsCode(ManagedLocale& locale, const Invocation&) {
    std::printf("%u\n", static_cast<unsigned>(locale.GetOSValue()));
    return kDone;
}

int PrintCountryCode(ManagedLocale& locale, const Invocation&) {
    PrintLine(locale.GetTwoLetterCountryCode());
    return kDone;
}

int PrintCountries(ManagedLocale& locale, const Invocation&) {
    const Host::String list = locale.GetCountryList();
    std::printf("\n");  // the library's table ends without a line break
    PrintLine(list);
    return kDone;
}

// What a file is now: which file, and when it was last written; nothing when
// there is none at the path.
struct FileIdentity {
    bool exists = false;
    BY_HANDLE_FILE_INFORMATION information{};
};

FileIdentity IdentityOf(const WideString& path) {
    FileIdentity identity;
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return identity;
    identity.exists = GetFileInformationByHandle(file, &identity.information) != FALSE;
    CloseHandle(file);
    return identity;
}

bool SameFile(const FileIdentity& before, const FileIdentity& after) {
    const auto& a = before.information;
    const auto& b = after.information;
    return before.exists && after.exists && a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow &&
           a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
}

// Makes the link, then tells whether a new file is at the link's path: the
// library itself says nothing, and a save that failed leaves what was there.
int MakeShortcut(ManagedLocale& locale, const Invocation& invocation) {
    const Argument& link = invocation.arguments[1];
    const FileIdentity before = IdentityOf(link.text);
    locale.CreateDeskTopShortCut(
        Host::String(invocation.arguments[0].text), Host::String(link.text),
        OptionText(invocation, "--description"), OptionText(invocation, "--workdir"),
        OptionText(invocation, "--icon"), OptionText(invocation, "--args"));
    const FileIdentity after = IdentityOf(link.text);
    if (!after.exists || SameFile(before, after)) {
        return Failed("shortcut: no link was saved at '" + Shown(link.utf8) + "'" +
                      (after.exists
                           ? " (the file there is the one that was there before)"
                           : " (its folder must exist, and you must be able to write it)"));
    }
    return kDone;
}

int PrintIsAdmin(ManagedLocale& locale, const Invocation&) {
    std::printf("%s\n", locale.IsUserInAdminGroup() ? "true" : "false");
    return kDone;
}

const std::vector<Command>& Commands() {
    static const std::vector<Command> commands = {
        {"registration",
         {},
         0,
         {{"--country", "NAME",
           "the telephony country whose dialling code the request sends (by default the English "
           "name of the user's own nation)"},
          {"--app-id", "ID",
           "the application id, a whole number: 310, 311 and 312 to 314 run the maker's tools; "
           "by default 0, which runs none"}},
         "print the registration request",
         "Prints the product-registration request for this machine, one line of XML in UTF-8.",
         PrintRegistration},
        {"os-code", {}, 0, {}, "print the operating-system code",
         "Prints the operating-system code: 11, 12, 29, 46 to 54, or 98 for any other system.",
         PrintOsCode},
        {"country-code", {}, 0, {}, "print the user's two-letter country code",
         "Prints the two-letter ISO code of the user's nation; an empty line when there is none.",
         PrintCountryCode},
        {"countries", {}, 0, {}, "print the table of nations, then the country list document",
         "Prints the library's table of nations, then the country list document (UTF-8).",
         PrintCountries},
        {"shortcut",
         {"TARGET", "LINK"},
         0,
         {{"--description", "TEXT", "the shortcut's description"},
          {"--workdir", "DIR", "the folder the target starts in"},
          {"--icon", "PATH", "the file whose first icon the shortcut shows"},
          {"--args", "TEXT", "the arguments the target is started with"}},
         "save a shortcut at LINK that starts TARGET",
         "Saves a shortcut at LINK that starts TARGET: a shell link, or on Linux a desktop entry "
         "when LINK ends in .desktop. An option not given is passed to the library as null. "
         "Exits with 1 when no new file was saved at LINK.",
         MakeShortcut},
        {"is-admin", {}, 0, {},
         "print whether the user acts with the rights of the Administrators group",
         "Prints true when the user acts with the rights of the Administrators group, else "
         "false.",
         PrintIsAdmin},
        {"transfer start",
         {"URL", "LOCAL", "PROGRAM", "NAME", "PARAM"},
         1,
         {},
         "start a background download job NAME of URL to LOCAL, which runs PROGRAM when done",
         "Starts a background download job NAME of URL (http, https, file, or a full local path) "
         "to the local file LOCAL (a full path in a folder that exists and that you may write), "
         "which runs PROGRAM once it has transferred or failed; PARAM is passed on and not used. "
         "Prints the new job's id. Exits with 1, and says why, when the service made no job, "
         "refused the file or did not resume the job.",
         StartTransfer},
        {"transfer clean", {"NAME|ID"}, 0, {}, "cancel the user's jobs named NAME, or the job ID",
         "Cancels the calling user's jobs named NAME, whatever their state, or the one job whose "
         "id is ID ({...}, as transfer list shows it).",
         CleanTransfers},
        {"transfer list",
         {},
         0,
         {{"--json", "", "print a JSON array of the jobs instead"}},
         "list the user's jobs: id, name, state, bytes, local names, error",
         "Lists the calling user's jobs, one a line of fields separated by tabs: id, name, state, "
         "bytes transferred/total (? while unknown), local names separated by '; ', and for a "
         "job in error or transient error its error's context, code and description. A tab, "
         "line break, other control character or backslash in a field is written \\t, \\n, "
         "\\xNN or \\\\. With --json, a JSON array of objects with the keys id, name, state, "
         "bytes, total, files and error (context, code and description).",
         ListTransfers},
        {"transfer wait", {"NAME|ID"}, 0, {},
         "wait until the user's jobs named NAME, or the job ID, are transferred or one fails",
         "Waits, woken by the service, until the calling user's jobs named NAME, or the job ID, "
         "are transferred (exit status 0), or one is in error, cancelled or suspended (exit "
         "status 1, with what happened; also when there is no such job). On a terminal, "
         "standard error shows a progress bar: bytes, rate and time left. The jobs' notify "
         "programs run as they would without a waiter.",
         WaitForTransfers},
        {"transfer complete", {"NAME|ID"}, 0, {},
         "complete the user's transferred jobs named NAME, or the job ID",
         "Completes the calling user's transferred jobs named NAME, or the job ID, so that their "
         "files appear at their local names, and prints those names. Exits with 1 when there is "
         "none, or when one could not be completed.",
         CompleteTransfers},
    };
    return commands;
}

// Prints text from the column given to the 79th, its words wrapped there;
// the first line goes on from where the cursor is.
void PrintWrapped(std::FILE* out, std::string_view text, std::size_t column, std::size_t at) {
    while (!text.empty()) {
        std::size_t room = at < 79 ? 79 - at : 1;
        std::size_t cut = text.size() <= room ? text.size() : text.rfind(' ', room);
        if (cut == std::string_view::npos || cut == 0) cut = std::min(text.find(' '), text.size());
        std::fprintf(out, "%.*s\n", static_cast<int>(cut), text.data());
        text.remove_prefix(std::min(cut + 1, text.size()));
        if (!text.empty()) std::fprintf(out, "%*s", static_cast<int>(column), "");
        at = column;
    }
}

// Prints a line of a list: the name in its column, then the text beside it.
void PrintEntry(std::FILE* out, const std::string& name, std::string_view text) {
    constexpr std::size_t kColumn = 34;
    std::fprintf(out, "  %s", name.c_str());
    std::size_t at = 2 + name.size();
    if (at + 1 > kColumn) {
        std::fprintf(out, "\n");
        at = 0;
    }
    std::fprintf(out, "%*s", static_cast<int>(kColumn - at), "");
    PrintWrapped(out, text, kColumn, kColumn);
}

// The commands whose first word is group ("transfer"), or all of them when
// group is empty.
void PrintUsage(std::FILE* out, const std::string& group = "") {
    if (!group.empty()) {
        std::fprintf(out, "usage: kestrow %s COMMAND [ARGUMENTS]\n\ncommands:\n", group.c_str());
    } else {
        std::fprintf(out, "usage: kestrow COMMAND [ARGUMENTS]\n\ncommands:\n");
    }
    for (const Command& command : Commands()) {
        if (!group.empty() && command.name.substr(0, command.name.find(' ')) != group) continue;
        PrintEntry(out, ArgumentSynopsis(command), command.summary);
    }
    if (!group.empty()) {
        std::fprintf(out, "\n");
        PrintWrapped(out, "kestrow " + group + " COMMAND --help tells of one of them.", 0, 0);
        return;
    }
    PrintEntry(out, "--help", "print this help, or after a command, that command's help");
    PrintEntry(out, "--version", "print the tool's version");
    std::fprintf(out, "\n");
    PrintWrapped(out,
                 "Options take their value as --option VALUE or --option=VALUE. Exit status: 0 "
                 "when the work is done, 1 when it is not or standard output cannot be written, "
                 "2 when the command line is wrong.",
                 0, 0);
}

void PrintCommandHelp(const Command& command) {
    std::printf("usage: kestrow %s\n\n", Synopsis(command).c_str());
    PrintWrapped(stdout, command.help, 0, 0);
    if (!command.options.empty()) std::printf("\noptions:\n");
    for (const Option& option : command.options) {
        PrintEntry(stdout, OptionSynopsis(option), option.help);
    }
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kestrow: %s\n", message.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

// Runs the command line; its exit status.
int Run(const std::vector<Argument>& arguments) {
    if (arguments.empty()) return UsageError("no command given");
    const std::string& first = arguments[0].utf8;
    if (first == "--help" || first == "-h" || first == "help") {
        PrintUsage(stdout);
        return kDone;
    }
    if (first == "--version") {
        std::printf("kestrow %s\n", KESTROW_VERSION);
        return kDone;
    }
    for (const Command& command : Commands()) {
        // A name of two words ("transfer list") takes two of the command line's.
        const bool twoWords = command.name.find(' ') != std::string_view::npos;
        if (twoWords && arguments.size() < 2) continue;
        const std::string given = twoWords ? first + " " + arguments[1].utf8 : first;
        if (command.name != given) continue;
        const std::vector<Argument> rest(arguments.begin() + (twoWords ? 2 : 1), arguments.end());
        for (const Argument& argument : rest) {
            if (argument.utf8 == "--") break;
            if (argument.utf8 == "--help") {
                PrintCommandHelp(command);
                return kDone;
            }
        }
        std::string error;
        const auto invocation = Read(command, rest, error);
        if (!invocation) return UsageError(command, error);
        ManagedLocale locale;
        const int status = command.run(locale, *invocation);
        locale.Dispose();
        return status;
    }
    // The first word of commands of two words ("transfer"), alone or with
    // --help, tells what commands it begins.
    const bool group = std::any_of(Commands().begin(), Commands().end(), [&](const Command& c) {
        return c.name.size() > first.size() && c.name.compare(0, first.size(), first) == 0 &&
               c.name[first.size()] == ' ';
    });
    if (group && arguments.size() == 1) {
        std::fprintf(stderr, "kestrow: %s needs a command\n", first.c_str());
        PrintUsage(stderr, first);
        return kUsageError;
    }
    if (group && arguments[1].utf8 == "--help") {
        PrintUsage(stdout, first);
        return kDone;
    }
    return UsageError("unknown command '" +
                      Shown(group ? first + " " + arguments[1].utf8 : first) + "'");
}

}  // namespace
}  // namespace Kestrow::Cli

int main(int argc, char** argv) {
    // Narrow text, the command line's included, is in the user's codeset.
    std::setlocale(LC_CTYPE, "");
    const int status = Kestrow::Cli::Run(Kestrow::Cli::CommandLineArguments(argc, argv));
    // What was printed must have reached standard output, as GNU's tools
    // check: a full disk or a closed pipe is a failure.
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        const int error = errno;
        std::fprintf(stderr, "kestrow: standard output cannot be written%s%s\n",
                     error != 0 ? ": " : "", error != 0 ? std::strerror(error) : "");
        return Kestrow::Cli::kFailed;
    }
    return status;
}

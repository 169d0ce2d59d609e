// kestrow: asks the library, from the command line, what a host would ask.
#include <cerrno>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <kestrow/ManagedLocale.h>
#include "cli/text.h"
#include "cli/transfer.h"
#include "platform/platform.h"

using namespace Kestrow::Win32;
using Kestrow::Cli::HostText;

namespace {

using Kestrow::Cli::Arguments;

struct Command {
    std::string_view name;
    std::string_view arguments;
    std::string_view summary;
    int (*run)(Kestrow::ManagedLocale& locale, const Arguments& arguments);
};

constexpr int kUsageError = 2;

// Prints a host string as UTF-8 and a line break.
void PrintLine(const Kestrow::Host::String& text) {
    std::printf("%s\n", Kestrow::Cli::Utf8(text.Text()).c_str());
}

// The friendly name of the user's nation, which a host sends as the country.
Kestrow::Host::String UsersCountryName() {
    WCHAR name[256] = {};
    GetGeoInfoW(GetUserGeoID(GEOCLASS_NATION), GEO_FRIENDLYNAME, name, 256, 0);
    return Kestrow::Host::String(name);
}

int UsageError(const std::string& message);

int PrintRegistration(Kestrow::ManagedLocale& locale, const Arguments& arguments) {
    std::optional<Kestrow::Host::String> country;  // by default the user's own
    long appId = 0;
    for (std::size_t i = 0; i < arguments.size(); i += 2) {
        const std::string_view option = arguments[i];
        if (option != "--country" && option != "--app-id") {
            return UsageError("registration: unknown option '" + std::string(option) + "'");
        }
        if (i + 1 == arguments.size()) {
            return UsageError("registration: " + std::string(option) + " needs a value");
        }
        const std::string value(arguments[i + 1]);
        if (option == "--country") {
            country = HostText(value);
            continue;
        }
        char* end = nullptr;
        errno = 0;
        appId = std::strtol(value.c_str(), &end, 10);
        if (value.empty() || *end != '\0' || errno != 0 || appId < INT32_MIN || appId > INT32_MAX) {
            return UsageError("registration: --app-id takes a 32-bit integer, got '" + value + "'");
        }
    }
    PrintLine(locale.GetSystemInfo(country ? *country : UsersCountryName(),
                                   static_cast<std::int32_t>(appId)));
    return 0;
}

int PrintOsCode(Kestrow::ManagedLocale& locale, const Arguments&) {
    std::printf("%u\n", static_cast<unsigned>(locale.GetOSValue()));
    return 0;
}

int PrintCountryCode(Kestrow::ManagedLocale& locale, const Arguments&) {
    PrintLine(locale.GetTwoLetterCountryCode());
    return 0;
}

int PrintCountries(Kestrow::ManagedLocale& locale, const Arguments&) {
    const Kestrow::Host::String list = locale.GetCountryList();
    std::printf("\n");  // the library's table ends without a line break
    PrintLine(list);
    return 0;
}

// Makes the link, then tells whether a file is at the link's path; the
// library itself says nothing.
int MakeShortcut(Kestrow::ManagedLocale& locale, const Arguments& arguments) {
    if (arguments.size() < 2 || arguments[0].rfind("--", 0) == 0 ||
        arguments[1].rfind("--", 0) == 0) {
        return UsageError("shortcut: needs TARGET and LINK");
    }
    // An option not given is a null string, as a host passes for nothing.
    struct Option {
        std::string_view name;
        Kestrow::Host::String value = Kestrow::Host::String::Null();
    } options[] = {{"--description"}, {"--workdir"}, {"--icon"}, {"--args"}};
    for (std::size_t i = 2; i < arguments.size(); i += 2) {
        Option* option = nullptr;
        for (Option& candidate : options) {
            if (candidate.name == arguments[i]) option = &candidate;
        }
        if (option == nullptr) {
            return UsageError("shortcut: unknown option '" + std::string(arguments[i]) + "'");
        }
        if (i + 1 == arguments.size()) {
            return UsageError("shortcut: " + std::string(arguments[i]) + " needs a value");
        }
        option->value = HostText(arguments[i + 1]);
    }
    const std::string link(arguments[1]);
    locale.CreateDeskTopShortCut(HostText(arguments[0]), HostText(link), options[0].value,
                                 options[1].value, options[2].value, options[3].value);
    const HANDLE made = CreateFileA(link.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (made == INVALID_HANDLE_VALUE) {
        std::fprintf(stderr, "kestrow: shortcut: no link was made at %s\n", link.c_str());
        return 1;
    }
    CloseHandle(made);
    return 0;
}

int PrintIsAdmin(Kestrow::ManagedLocale& locale, const Arguments&) {
    std::printf("%s\n", locale.IsUserInAdminGroup() ? "true" : "false");
    return 0;
}

constexpr Command kCommands[] = {
    {"registration", "[--country NAME] [--app-id ID]",
     "print the registration request (by default for the user's own country, application id 0)",
     PrintRegistration},
    {"os-code", "", "print the operating-system code", PrintOsCode},
    {"country-code", "", "print the user's two-letter country code", PrintCountryCode},
    {"countries", "", "print the table of nations, then the country list document", PrintCountries},
    {"shortcut", "TARGET LINK [--description TEXT] [--workdir DIR] [--icon PATH] [--args TEXT]",
     "save a shortcut at LINK that starts TARGET", MakeShortcut},
    {"is-admin", "", "print whether the user acts with the rights of the Administrators group",
     PrintIsAdmin},
    {"transfer start", "URL LOCAL PROGRAM NAME [PARAM]",
     "start a background download job NAME of URL to LOCAL, which runs PROGRAM when done",
     Kestrow::Cli::StartTransfer},
    {"transfer clean", "NAME", "cancel the user's jobs named NAME", Kestrow::Cli::CleanTransfers},
    {"transfer list", "", "list the user's jobs: name, state, bytes, local names",
     Kestrow::Cli::ListTransfers},
    {"transfer complete", "NAME", "complete the user's transferred jobs named NAME",
     Kestrow::Cli::CompleteTransfers},
};

void PrintUsage(std::FILE* out) {
    std::fprintf(out, "usage: kestrow COMMAND [ARGUMENTS]\n\ncommands:\n");
    for (const Command& command : kCommands) {
        std::string synopsis(command.name);
        if (!command.arguments.empty()) synopsis.append(" ").append(command.arguments);
        // A synopsis too long for its column has its summary on a line of its own.
        const char* gap =
            synopsis.size() > 46 ? "\n                                                 " : "";
        std::fprintf(out, "  %-46s%s %.*s\n", synopsis.c_str(), gap,
                     static_cast<int>(command.summary.size()), command.summary.data());
    }
    std::fprintf(out, "  %-46s %s\n", "--help", "print this help");
}

int UsageError(const std::string& message) {
    std::fprintf(stderr, "kestrow: %s\n", message.c_str());
    PrintUsage(stderr);
    return kUsageError;
}

}  // namespace

int main(int argc, char** argv) {
    // Narrow text, the command line's included, is in the user's codeset.
    std::setlocale(LC_CTYPE, "");
    if (argc < 2) return UsageError("no command given");
    const std::string_view name = argv[1];
    if (name == "--help" || name == "-h" || name == "help") {
        PrintUsage(stdout);
        return 0;
    }
    for (const Command& command : kCommands) {
        // A name of two words ("transfer list") takes two of the command line's.
        const int words = command.name.find(' ') == std::string_view::npos ? 1 : 2;
        if (argc <= words) continue;
        const std::string given =
            words == 1 ? std::string(name) : std::string(name) + " " + argv[2];
        if (command.name != given) continue;
        const Arguments arguments(argv + 1 + words, argv + argc);
        if (command.arguments.empty() && !arguments.empty()) {
            return UsageError(given + " takes no arguments, got '" +
                              std::string(arguments.front()) + "'");
        }
        Kestrow::ManagedLocale locale;
        const int status = command.run(locale, arguments);
        locale.Dispose();
        return status;
    }
    return UsageError("unknown command '" + std::string(name) + "'");
}

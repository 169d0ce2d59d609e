// A stand-in of the maker's system-information tool: with "/s" it leaves
// "%Temp%\ORSKSi.ini" with the machine's parsed system information.
#include <cstdlib>
#include <string>

#include "platform/platform.h"
#include "tests/standins/knobs.h"

namespace {

constexpr const char* kOutput =
    "[ParsedORSKSystemInformation]\r\nProduct Number=KX12#ABA\r\nSerial Number=CN1\r\n"
    "Product Name=Desk 100\r\n";

}  // namespace

int main(int argc, char** argv) {
    Kestrow::Standins::LogRun(argc, argv);
    if (argc != 2 || std::string(argv[1]) != "/s") return 2;
    if (Kestrow::Standins::Knob("KESTROW_STANDIN_NO_FILE")) return 0;

    char path[260] = {};
    ExpandEnvironmentStringsA("%Temp%\\ORSKSi.ini", path, sizeof path);
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    const auto lines = Kestrow::Standins::OutputLines(kOutput);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (Kestrow::Standins::Knob("KESTROW_STANDIN_CRASH") && i == lines.size() / 2) std::abort();
        DWORD written = 0;
        WriteFile(file, lines[i].data(), static_cast<DWORD>(lines[i].size()), &written, nullptr);
    }
    CloseHandle(file);
    return 0;
}

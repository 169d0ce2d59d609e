// A stand-in of the maker's system-information tool: with "/s" it leaves
// "ORSKSi.ini" in the temporary folder (the TEMP variable, as on Windows)
// with the machine's parsed system information. It uses nothing of the
// library it stands beside.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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

    const char* temp = Kestrow::Standins::Setting("TEMP");
    if (temp == nullptr) temp = Kestrow::Standins::Setting("TMP");
    if (temp == nullptr) return 1;
    std::ofstream file(std::filesystem::path(temp) / "ORSKSi.ini",
                       std::ios::binary | std::ios::trunc);
    if (!file) return 1;
    const auto lines = Kestrow::Standins::OutputLines(kOutput);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (Kestrow::Standins::Knob("KESTROW_STANDIN_CRASH") && i == lines.size() / 2) {
            file.flush();
            std::abort();
        }
        file << lines[i];
    }
    if (!file.flush()) return 1;
    // A tool whose work goes on after its output file is written.
    if (const char* linger = Kestrow::Standins::Setting("KESTROW_STANDIN_LINGER")) {
        file.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(std::strtol(linger, nullptr, 10)));
        Kestrow::Standins::Log("ended");
    }
    return 0;
}

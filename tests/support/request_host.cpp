// A host of the library for the tests of requests from several processes at
// once, in a process of its own:
//   request_host APP_ID PROCESS REQUESTS FOLDER
// makes REQUESTS registration requests for APP_ID, one after the other.
// Before each, it has the stand-in of the maker's tool give values that name
// this process and the request (see ToolOutput), through an output file of
// its own. For each request it appends a line to FOLDER/answers-PROCESS.txt:
// the request's model_id, prod_serial_id, soft_build and
// product_friendly_name, separated by tabs.
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/registration_support.h"
#include "tests/scratch.h"

namespace {

// The stand-in's output for the request: each field is a letter and the tag.
std::string ToolOutput(int appId, const std::string& tag) {
    if (appId == 310) {
        return "[Bios Strings]\r\nProductNumber=N" + tag + "-X\r\nSerialNumber=S" + tag +
               "\r\nPCBRAND=B" + tag + "\r\nModelNumber=M" + tag + "\r\nBuild ID=U" + tag + "\r\n";
    }
    return "[ParsedORSKSystemInformation]\r\nProduct Number=N" + tag + "#X\r\nSerial Number=S" +
           tag + "\r\nProduct Name=D" + tag + "\r\n";
}

}  // namespace

int main(int argc, char** argv) {
    using namespace Kestrow::Testing;
    if (argc != 5) return 2;
    const int appId = std::atoi(argv[1]);
    const std::string process = argv[2];
    const int requests = std::atoi(argv[3]);
    const fs::path folder = argv[4];

    const fs::path output = folder / ("tool-output-" + process + ".ini");
    SetVariable("KESTROW_STANDIN_OUTPUT", output.string());
    std::ofstream answers(folder / ("answers-" + process + ".txt"), std::ios::binary);
    for (int request = 0; request < requests; ++request) {
        WriteText(output, ToolOutput(appId, process + "." + std::to_string(request)));
        const std::string answer = Request("Switzerland", appId);
        answers << Attribute(answer, "model_id") << '\t' << Attribute(answer, "prod_serial_id")
                << '\t' << Attribute(answer, "soft_build") << '\t'
                << Attribute(answer, "product_friendly_name") << '\n';
    }
    return answers.flush() ? 0 : 1;
}

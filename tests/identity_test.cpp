// The three identity sources against the stand-ins of the maker's tools and
// library, on both platforms.
#include "identity/sources.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

#include "identity/host_paths.h"
#include "tests/identity_support.h"

namespace Kestrow {
namespace {

using namespace Testing;

struct Identity {
    std::string productNumber, serialNumber, brand, productName, buildId;
};

Identity Record() {
    return {tszProductNumber, tszSerialNumber, tszBrand, tszProductName, tszBuildId};
}

void ExpectIdentity(const Identity& expected, const std::string& label) {
    const Identity actual = Record();
    EXPECT_EQ(actual.productNumber, expected.productNumber) << label;
    EXPECT_EQ(actual.serialNumber, expected.serialNumber) << label;
    EXPECT_EQ(actual.brand, expected.brand) << label;
    EXPECT_EQ(actual.productName, expected.productName) << label;
    EXPECT_EQ(actual.buildId, expected.buildId) << label;
}

using IdentitySource = MakerFiles;

// The bytes that a tool writing this text through the C runtime leaves: its
// text mode ends the lines as the platform does.
std::string AsTheCRuntimeWritesIt(const std::string& text) {
    const fs::path file = TestFolder() / "text-mode.txt";
    std::ofstream(file) << text;
    return ReadText(file);
}

std::string BiosOutput(const std::string& productNumber, const std::string& brand = "Brandy",
                       const std::string& model = "m100", const std::string& buildId = "B1") {
    return "[Bios Strings]\r\nProductNumber=" + productNumber +
           "\r\nSerialNumber=CN1234\r\nPCBRAND=" + brand + "\r\nModelNumber=" + model +
           "\r\nBuild ID=" + buildId + "\r\n";
}

TEST_F(IdentitySource, BiosStringsFillTheRecordAndComposeTheProductName) {
    struct Case {
        std::string output;
        Identity expected;
    };
    const std::string forty(40, 'b'), sixty(60, 'm');
    const Case cases[] = {
        {BiosOutput("AB123-XYZ"), {"AB123", "CN1234", "Brandy", "VELL Brandy m100", "B1"}},
        {BiosOutput("KX12#ABA"), {"KX12", "CN1234", "Brandy", "VELL Brandy m100", "B1"}},
        {BiosOutput("A-B#C"), {"A", "CN1234", "Brandy", "VELL Brandy m100", "B1"}},
        {BiosOutput("A#B-C"), {"A#B", "CN1234", "Brandy", "VELL Brandy m100", "B1"}},
        {BiosOutput("A-B-C"), {"A-B", "CN1234", "Brandy", "VELL Brandy m100", "B1"}},
        {BiosOutput("PLAIN42"), {"PLAIN42", "CN1234", "Brandy", "VELL Brandy m100", "B1"}},
        {BiosOutput("P", "Brandy", "m100", forty),
         {"P", "CN1234", "Brandy", "VELL Brandy m100", forty.substr(0, 31)}},
        {BiosOutput("P", "", ""), {"P", "CN1234", "", "VELL  ", "B1"}},
        {BiosOutput("P", sixty, sixty),
         {"P", "CN1234", sixty, ("VELL " + sixty + " " + sixty).substr(0, 63), "B1"}},
    };
    for (const auto& c : cases) {
        ToolOutput(c.output);
        ClearIdentity();
        Locale::KVORDMI();
        ExpectIdentity(c.expected, c.output);
    }
}

TEST_F(IdentitySource, AComposedProductNameIsCutAtACharactersEnd) {
    // "VELL x" and 29 two-byte characters: a cut at 63 bytes would fall
    // inside the last one where the code page is UTF-8.
    std::string brand = "x";
    for (int i = 0; i < 29; ++i) brand += "\xC3\xA9";
    ToolOutput(BiosOutput("P", brand, "m100"));
    Locale::KVORDMI();
    const std::string name = tszProductName;
    const std::string composed = "VELL " + brand + " m100";
    EXPECT_EQ(composed.compare(0, name.size(), name), 0);
    EXPECT_GE(name.size(), 62u);
    EXPECT_GT(
        MultiByteToWideChar(CP_THREAD_ACP, MB_ERR_INVALID_CHARS, name.c_str(), -1, nullptr, 0), 0)
        << "a character split in two";
}

TEST_F(IdentitySource, ABiosToolThatWritesMegabytesMixedWithErrorsIsReadWhole) {
    SetVariable("KESTROW_STANDIN_FLOOD", std::to_string(8 * 1024 * 1024));
    SetVariable("KESTROW_STANDIN_STDERR", "1");
    Locale::KVORDMI();
    ExpectIdentity({"AB123", "CN1234", "Brandy", "VELL Brandy m100", "B1"}, "8 MB");
    EXPECT_GE(fs::file_size(TempFile("KVORDMI.ini")), 8u * 1024 * 1024);
}

TEST_F(IdentitySource, AProcessThatTheBiosToolLeavesBehindDoesNotHoldTheCall) {
    // The process shares the tool's output and runs until its stop file goes.
    const fs::path stop = fs::path(KESTROW_TEST_FOLDER) / "linger.stop";
    const fs::path state = fs::path(KESTROW_TEST_FOLDER) / "linger.stop.state";
    Remove(state);
    WriteText(stop, "");
    SetVariable("KESTROW_STANDIN_LEAVE_BEHIND", stop.string());
    Locale::KVORDMI();
    ExpectIdentity({"AB123", "CN1234", "Brandy", "VELL Brandy m100", "B1"}, "left behind");
    EXPECT_EQ(ReadText(state), "running");  // the call returned while it held the pipe
    Remove(stop);
    for (int i = 0; i < 500 && ReadText(state) != "ended"; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

TEST_F(IdentitySource, ABiosToolThatLeavesKeysOutOrCrashesGivesWhatItWrote) {
    struct Case {
        const char* knob;
        const char* value;
        Identity expected;
    };
    const Case cases[] = {
        {"KESTROW_STANDIN_LEAVE_OUT",
         "SerialNumber,PCBRAND",
         {"AB123", "", "", "VELL  m100", "B1"}},
        // It aborts after the section, the number and the serial.
        {"KESTROW_STANDIN_CRASH", "1", {"AB123", "CN1234", "", "VELL  ", ""}},
    };
    for (const auto& c : cases) {
        ResetKnobs();
        SetVariable(c.knob, c.value);
        ClearIdentity();
        Locale::KVORDMI();
        ExpectIdentity(c.expected, c.knob);
    }
}

TEST_F(IdentitySource, TheBiosOutputFileHoldsWhatTheToolWroteAndNothingOfAnEarlierFile) {
    const std::string written = AsTheCRuntimeWritesIt(
        "[Bios Strings]\nProductNumber=AB123-XYZ\nSerialNumber=CN1234\nPCBRAND=Brandy\n"
        "ModelNumber=m100\nBuild ID=B1\n");
    Locale::KVORDMI();
    EXPECT_EQ(ReadText(TempFile("KVORDMI.ini")), written) << "no earlier file";

    // An earlier file, longer than this run's output, with other values and a
    // section of its own after them.
    WriteText(TempFile("KVORDMI.ini"), BiosOutput("OLD-1", "Earlier", "e1") +
                                           std::string(4096, ';') + "\r\n[Stale]\r\nKey=1\r\n");
    ClearIdentity();
    Locale::KVORDMI();
    EXPECT_EQ(ReadText(TempFile("KVORDMI.ini")), written) << "an earlier file";
    ExpectIdentity({"AB123", "CN1234", "Brandy", "VELL Brandy m100", "B1"}, "an earlier file");
}

TEST_F(IdentitySource, TheBiosToolIsWaitedForAfterItsOutputHasEnded) {
    // The tool closes its output, then works on for half a second. (Under
    // Wine the pipe ends only when the tool does, whatever handles the tool
    // closes: there the wait cannot be told from the end of the output.)
    SetVariable("KESTROW_STANDIN_LINGER", "500");
    Locale::KVORDMI();
    EXPECT_EQ(Runs(), "/rall\nended\n");
    ExpectIdentity({"AB123", "CN1234", "Brandy", "VELL Brandy m100", "B1"}, "lingering tool");
}

TEST_F(IdentitySource, TheCallersWorkRunsOnceWhileTheToolRuns) {
    // Each tool goes on for half a second after its output, and logs "ended"
    // then. The work waits for the tool's start to be logged, in vain when it
    // runs before the tool starts, and notes what was logged.
    SetVariable("KESTROW_STANDIN_LINGER", "500");
    struct Case {
        const char* tool;
        void (*source)(Locale::RunOnce*);
        const char* runs;
    };
    const Case cases[] = {{"BIOS strings", Locale::KVORDMI, "/rall\nended\n"},
                          {"system information", Locale::ORSKSiExe, "/s\nended\n"}};
    for (const auto& c : cases) {
        Remove(Log());
        ClearIdentity();
        int runs = 0;
        std::string loggedMeanwhile;
        Locale::RunOnce work([&] {
            ++runs;
            for (int i = 0; i < 500 && Runs().empty(); ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            loggedMeanwhile = Runs();
        });
        c.source(&work);
        work.Finish();  // as the caller does after the source
        EXPECT_EQ(runs, 1) << c.tool;
        EXPECT_NE(loggedMeanwhile, "") << c.tool << ": before the tool had started";
        EXPECT_EQ(loggedMeanwhile.find("ended"), std::string::npos)
            << c.tool << ": after the tool had ended";
        EXPECT_EQ(Runs(), c.runs) << c.tool;
    }
    ExpectIdentity({"KX12", "CN1", "", "Desk 100", ""}, "system information, with the work");

    // Without a tool the caller runs it.
    Remove(BiosTool());
    int runs = 0;
    Locale::RunOnce noTool([&] { ++runs; });
    Locale::KVORDMI(&noTool);
    noTool.Finish();
    EXPECT_EQ(runs, 1) << "no tool";
}

TEST_F(IdentitySource, WorkThatFailsWhileTheToolRunsFailsOnlyOnceTheToolHasEnded) {
    SetVariable("KESTROW_STANDIN_LINGER", "500");
    Locale::RunOnce failing([] { throw std::runtime_error("the caller's work failed"); });
    Locale::KVORDMI(&failing);
    EXPECT_EQ(Runs(), "/rall\nended\n") << "the tool was left running";
    ExpectIdentity({"AB123", "CN1234", "Brandy", "VELL Brandy m100", "B1"}, "failing work");
    EXPECT_THROW(failing.Finish(), std::runtime_error);
}

TEST_F(IdentitySource, ABiosToolThatCannotStartLeavesAnEarlierFileToBeRead) {
    Remove(BiosTool());
    Locale::KVORDMI();
    ExpectIdentity({"", "", "", "VELL  ", ""}, "no tool, no file");

    WriteText(TempFile("KVORDMI.ini"), BiosOutput("OLD-1", "Earlier", "e1"));
    ClearIdentity();
    Locale::KVORDMI();
    ExpectIdentity({"OLD", "CN1234", "Earlier", "VELL Earlier e1", "B1"}, "earlier file");
}

TEST_F(IdentitySource, ABiosOutputFileThatCannotBeMadeLeavesEveryFieldEmpty) {
    fs::create_directories(TempFile("KVORDMI.ini"));  // a folder where the file should go
    Locale::KVORDMI();
    ExpectIdentity({"", "", "", "", ""}, "no output file");
    EXPECT_EQ(Runs(), "/rall\n");
    Remove(TempFile("KVORDMI.ini"));
}

TEST_F(IdentitySource, TheSystemInformationToolFillsThreeFields) {
    struct Case {
        std::string productNumber;
        std::string expected;
    };
    const Case cases[] = {{"KX12#ABA", "KX12"}, {"AB-12", "AB-12"}, {"AB-12#X", "AB-12"}};
    for (const auto& c : cases) {
        ToolOutput("[ParsedORSKSystemInformation]\r\nProduct Number=" + c.productNumber +
                   "\r\nSerial Number=CN1\r\nProduct Name=Desk 100\r\n");
        ClearIdentity();
        std::snprintf(tszBrand, sizeof tszBrand, "kept");
        std::snprintf(tszBuildId, sizeof tszBuildId, "kept");
        Locale::ORSKSiExe();
        ExpectIdentity({c.expected, "CN1", "kept", "Desk 100", "kept"}, c.productNumber);
    }
    EXPECT_EQ(Runs(), "/s\n/s\n/s\n");
}

TEST_F(IdentitySource, ASystemInformationToolMissingBesideTheHostRunsTheEarlierCopy) {
    Remove(HostExecutableFolder() / "ORSKSi.exe");
    Locale::ORSKSiExe();
    EXPECT_EQ(Runs(), "");
    ExpectIdentity({"", "", "", "", ""}, "no tool anywhere");

    Place("ORSKSi.exe", TempFile("ORSKSi.exe"));
    Locale::ORSKSiExe();
    EXPECT_EQ(Runs(), "/s\n");
    ExpectIdentity({"KX12", "CN1", "", "Desk 100", ""}, "earlier copy");
}

TEST_F(IdentitySource, ASystemInformationToolThatCannotBeLaunchedLeavesAnEarlierFileToBeRead) {
    Remove(HostExecutableFolder() / "ORSKSi.exe");
    WriteText(TempFile("ORSKSi.ini"),
              "[ParsedORSKSystemInformation]\r\nProduct Number=OLD#1\r\nSerial Number=S0\r\n"
              "Product Name=Earlier\r\n");
    Locale::ORSKSiExe();
    EXPECT_EQ(Runs(), "");
    ExpectIdentity({"OLD", "S0", "", "Earlier", ""}, "earlier file");
}

TEST_F(IdentitySource, AnEarlierCopyOfTheSystemInformationToolIsReplaced) {
    // Another program left under the tool's name, longer than the tool: it
    // writes no output file.
    const std::string tool = ReadText(HostExecutableFolder() / "ORSKSi.exe");
    Place("kvo_rdmi.exe", TempFile("ORSKSi.exe"));
    std::ofstream(TempFile("ORSKSi.exe"), std::ios::binary | std::ios::app)
        << std::string(tool.size(), '\0');
    Locale::ORSKSiExe();
    EXPECT_EQ(ReadText(TempFile("ORSKSi.exe")), tool);
    ExpectIdentity({"KX12", "CN1", "", "Desk 100", ""}, "replaced copy");
}

TEST_F(IdentitySource, ASystemInformationToolThatLeavesNoFileLeavesAnEarlierOneToBeRead) {
    SetVariable("KESTROW_STANDIN_NO_FILE", "1");
    Locale::ORSKSiExe();
    ExpectIdentity({"", "", "", "", ""}, "no file");

    const std::string long_name(80, 'n');
    WriteText(TempFile("ORSKSi.ini"),
              "[ParsedORSKSystemInformation]\r\nProduct Number=OLD#1\r\n"
              "Product Name=" +
                  long_name + "\r\n");
    Locale::ORSKSiExe();
    ExpectIdentity({"OLD", "", "", long_name.substr(0, 63), ""}, "earlier file");
}

TEST(HostPaths, AreMadeOfTheHostsDriveAndDirectoryWithTheirDoubledBackslashes) {
    struct Case {
        const char* module;
        const char* tool;
        const char* library;
    };
    const Case cases[] = {
        {"C:\\App\\host.exe", "C:\\App\\\\ORSKSi.exe", "C:\\\\App\\\\orsknt.dll"},
        {"C:\\host.exe", "C:\\\\ORSKSi.exe", "C:\\\\\\orsknt.dll"},
        {"/opt/app/host", "/opt/app/\\ORSKSi.exe", "\\/opt/app/\\orsknt.dll"},
    };
    for (const auto& c : cases) {
        HostFolder folder;
        ASSERT_TRUE(SplitHostPath(c.module, folder)) << c.module;
        char tool[260], library[260];
        ASSERT_TRUE(SystemInformationToolPath(folder, tool));
        ASSERT_TRUE(VendorLibraryPath(folder, library));
        EXPECT_STREQ(tool, c.tool);
        EXPECT_STREQ(library, c.library);
    }
}

TEST(HostPaths, APathThatDoesNotFitIsNotUsed) {
    // A directory of 246 characters: the tool's path just fits, the library's does not.
    const std::string fitting = "C:\\" + std::string(244, 'd') + "\\host.exe";
    HostFolder folder;
    ASSERT_TRUE(SplitHostPath(fitting.c_str(), folder));
    char tool[260], library[260];
    EXPECT_TRUE(SystemInformationToolPath(folder, tool));
    EXPECT_EQ(std::string(tool).size(), 259u);
    EXPECT_FALSE(VendorLibraryPath(folder, library));

    // A directory longer than the C runtime keeps is no folder at all.
    const std::string tooLong = "C:\\" + std::string(254, 'd') + "\\h.exe";
    EXPECT_FALSE(SplitHostPath(tooLong.c_str(), folder));
}

}  // namespace
}  // namespace Kestrow

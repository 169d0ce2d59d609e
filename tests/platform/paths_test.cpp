// File names are matched without regard to case, as Windows' file systems
// match them: on both platforms, a file and a program are found under any
// spelling of their names, and a file made under a new name keeps it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/platform.h"
#include "tests/scratch.h"

namespace Kestrow {
namespace {

namespace fs = std::filesystem;

// Each test starts from a fresh folder holding one file, Vell/BIN/Tool.INI, and reaches it through
// the platform's Windows calls with paths from At(), often spelled in another case. The outcome is
// then checked from outside those calls, through std::filesystem, or by reading back under the
// original spelling. A call that missed the file and made a second one would show as an extra
// entry in BIN.
class PathCase : public ::testing::Test {
protected:
    void SetUp() override {
        // A run that was cut short never reached TearDown; its leftovers would upset the entry
        // counts and the copy of the program.
        fs::remove_all(root_);
        fs::create_directories(root_ / "Vell" / "BIN");
        std::ofstream(root_ / "Vell" / "BIN" / "Tool.INI", std::ios::binary)
            << "[A]\r\nk=found\r\n";
    }
    void TearDown() override { fs::remove_all(root_); }

    std::string At(const std::string& relative) const { return (root_ / relative).string(); }

    const fs::path root_ = fs::path(KESTROW_TEST_FOLDER) / "path-case";
};

TEST_F(PathCase, AFileIsFoundUnderAnySpellingOfItsNames) {
    for (const char* spelling : {"Vell/BIN/Tool.INI", "vell/bin/tool.ini", "VELL/Bin/TOOL.ini"}) {
        char value[16] = {};
        // The default is empty, so a file that is not found cannot pass for "found".
        GetPrivateProfileStringA("A", "k", "", value, sizeof value, At(spelling).c_str());
        EXPECT_STREQ(value, "found") << spelling;
        // Opened "always", it is the file that is there, and the caller is told so.
        for (DWORD disposition : {OPEN_EXISTING, OPEN_ALWAYS}) {
            HANDLE file = CreateFileA(At(spelling).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                      disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
            EXPECT_NE(file, INVALID_HANDLE_VALUE) << spelling;
            if (disposition == OPEN_ALWAYS) {
                // The open succeeded, yet the last error is set; it is read before CloseHandle,
                // which could change it.
                EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS)) << spelling;
            }
            if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
        }
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Vell" / "BIN"), {}), 1);
}

TEST_F(PathCase, AWriteUnderAnotherSpellingChangesTheFileThatIsThere) {
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "changed", At("VELL/bin/tool.ini").c_str()));
    char value[16] = {};
    GetPrivateProfileStringA("A", "k", "", value, sizeof value, At("Vell/BIN/Tool.INI").c_str());
    EXPECT_STREQ(value, "changed");
    EXPECT_EQ(std::distance(fs::directory_iterator(root_ / "Vell" / "BIN"), {}), 1);
}

TEST_F(PathCase, ANewFileKeepsTheNameItWasMadeUnder) {
    ASSERT_TRUE(WritePrivateProfileStringA("A", "k", "v", At("vell/bin/New.Ini").c_str()));
    // Only the new last name is kept as given: "vell/bin" must lead into the existing Vell/BIN.
    EXPECT_TRUE(fs::exists(root_ / "Vell" / "BIN" / "New.Ini"));
}

TEST_F(PathCase, AProgramIsStartedUnderAnySpellingOfItsPath) {
    const fs::path tool = root_ / "Vell" / "BIN" / fs::path(KESTROW_CHILD_TOOL).filename();
    fs::copy_file(KESTROW_CHILD_TOOL, tool);
    std::string name = tool.filename().string();
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    HANDLE process = Testing::StartProgram("\"" + At("VELL/bin/" + name) + "\" exit 0");
    ASSERT_NE(process, nullptr) << GetLastError();
    EXPECT_EQ(WaitForSingleObject(process, INFINITE), WAIT_OBJECT_0);
    CloseHandle(process);
}

}  // namespace
}  // namespace Kestrow

// What the identity and registration tests share: where the maker's files go
// on this platform, the stand-ins' knobs, and the identity record.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "identity/record.h"
#include "platform/platform.h"
#include "tests/scratch.h"

namespace Kestrow::Testing {

inline void ResetKnobs() {
    for (const char* knob :
         {"OUTPUT", "LEAVE_OUT", "FLOOD", "STDERR", "CRASH", "NO_FILE", "LOG", "LINGER", "LEAVE_BEHIND"}) {
        SetVariable(std::string("KESTROW_STANDIN_") + knob, "");
    }
}

// A file in the temporary folder, as the library names it.
inline fs::path TempFile(const char* name) { return fs::path(Variable("TEMP")) / name; }

// The folder of this test's executable, where the host's tools belong.
inline fs::path HostExecutableFolder() {
    char path[1024] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    return fs::path(path).parent_path();
}

// Where drive C:'s folder is, as this process can reach it.
inline fs::path DriveC() { return RunnerFolder("KESTROW_DRIVE_C"); }

inline fs::path Standin(const char* name) { return fs::path(KESTROW_STANDINS) / name; }

// Copies a stand-in to the target. (The target goes first: the toolchain's
// library for Windows cannot copy over an existing file. A library that this
// process has loaded cannot go on Windows; it is the stand-in already.)
inline void Place(const char* standin, const fs::path& target) {
    fs::create_directories(target.parent_path());
    Remove(target);
    if (!fs::exists(target)) fs::copy_file(Standin(standin), target);
}

// Clears the fields that a request clears before its identity source runs.
inline void ClearIdentity() {
    for (char* field : {tszProductNumber, tszSerialNumber, tszBrand, tszProductName})
        field[0] = '\0';
    tszBuildId[0] = '\0';
}

inline fs::path BiosTool() { return DriveC() / "vell" / "bin" / "kvo_rdmi.exe"; }
inline fs::path StandinLog() { return TestFolder() / "standin-runs.log"; }

// The maker's files as a request finds them on a machine set up by the
// maker: the BIOS-strings tool on drive C:, the system-information tool
// beside the host, nothing left in the temporary folder by an earlier run,
// the stand-ins' knobs reset and each of their runs logged, and the identity
// record cleared.
inline void PlaceMakerFiles() {
    ResetKnobs();
    for (const char* file : {"KVORDMI.ini", "ORSKSi.ini", "ORSKSi.exe"}) Remove(TempFile(file));
    Place("kvo_rdmi.exe", BiosTool());
    Place("ORSKSi.exe", HostExecutableFolder() / "ORSKSi.exe");
    Remove(StandinLog());
    SetVariable("KESTROW_STANDIN_LOG", StandinLog().string());
    ClearIdentity();
}

class MakerFiles : public ::testing::Test {
protected:
    void SetUp() override { PlaceMakerFiles(); }
    void TearDown() override { ResetKnobs(); }

    static fs::path Log() { return StandinLog(); }
    // What the stand-ins were run with, a line per run.
    static std::string Runs() { return ReadText(Log()); }

    // Makes the stand-ins give this text as their output.
    static void ToolOutput(const std::string& text) {
        const fs::path output = TestFolder() / "standin-output.ini";
        WriteText(output, text);
        SetVariable("KESTROW_STANDIN_OUTPUT", output.string());
    }
};

}  // namespace Kestrow::Testing

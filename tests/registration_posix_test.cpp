// The registration request and its values over the POSIX layer's simulated
// services: version, nations, telephony and clock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "country/country.h"
#include "platform/posix/simulation.h"
#include "registration/registration.h"
#include "tests/identity_support.h"
#include "tests/registration_support.h"
#include "tests/text.h"

namespace Kestrow {
namespace {

using namespace Testing;
using Simulation::TelephonyCountry;

void Clock(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second) {
    SYSTEMTIME time{};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    Simulation::SetSystemTime(time);
}

class PosixRegistration : public MakerFiles {
protected:
    void SetUp() override {
        MakerFiles::SetUp();
        Remove(SettingsFile());
        fs::create_directories(SettingsFile().parent_path());
        Simulation::SetUserNation(223);  // Switzerland
    }
    void TearDown() override {
        MakerFiles::TearDown();
        Simulation::ResetVersion();
        Simulation::ResetGeography();
        Simulation::ResetTelephony();
        Simulation::ResetSystemTime();
    }

    static fs::path SettingsFile() {
        return RunnerFolder("XDG_CONFIG_HOME") / "kestrow" / "telephony.ini";
    }
    static void Locations(const std::string& text) { WriteText(SettingsFile(), text); }
    static std::string CodeWithoutAName() {
        BSTR request = Locale::GetSystemInfoRegXml(nullptr, 0);
        const std::string code = Attribute(Utf8(request), "tele_country_access_cd");
        SysFreeString(request);
        return code;
    }
};

TEST_F(PosixRegistration, TheWholeRequestOfEachTemplate) {
    struct Case {
        int appId;
        Simulation::VersionInfo version;
        const char* country;
        std::string toolOutput;
        std::string expected;
    };
    const Case cases[] = {
        {310, Simulation::WindowsNt(5, 1, VER_SUITE_PERSONAL), "Switzerland",
         "[Bios Strings]\r\nProductNumber=AB&1-X\r\nSerialNumber=<S>\r\nPCBRAND=Fish & Chips\r\n"
         "ModelNumber=X\"L\r\nBuild ID=B1\r\n",
         "<?xml version=\"1.0\"?><registration-request><payload><registration><FoundationBlock "
         "model_id=\"AB&amp;1\" prod_serial_id=\"&lt;S&gt;\" tele_country_access_cd=\"41\"/>"
         "<LibraryBlock lang_code=\"de\" operating_system=\"011\"/><CustomBlock>"
         "<ExtendedRegistrationSubBlock born_on_dt=\"06-15-2009 14:03:07\" soft_build=\"B1\"/>"
         "<BrandingSubBlock brand=\"001\" product_friendly_name=\"VELL Fish &amp; Chips "
         "X&quot;L\"/></CustomBlock></registration></payload></registration-request>"},
        {312, Simulation::NotWindows(), "austria",
         "[ParsedORSKSystemInformation]\r\nProduct Number=KX12#ABA\r\nSerial Number=CN1\r\n"
         "Product Name=Desk 100\r\n",
         "<?xml version=\"1.0\"?><registration-request><payload><registration><FoundationBlock "
         "model_id=\"KX12\" prod_serial_id=\"CN1\" tele_country_access_cd_bus=\"43\"/>"
         "<LibraryBlock lang_code=\"de\" operating_system=\"098\"/><CustomBlock>"
         "<ExtendedRegistrationSubBlock born_on_dt=\"06-15-2009 14:03:07\" soft_build=\"\"/>"
         "<BrandingSubBlock brand=\"001\" product_friendly_name=\"Desk 100\"/></CustomBlock>"
         "</registration></payload></registration-request>"},
    };
    Simulation::SetNations({{223, "CH", "CHE", Wide("Switzerland"), "de-ch"}});
    Simulation::TelephonyService().countries =
        std::vector<TelephonyCountry>{{223, 41, "Switzerland"}, {14, 43, "Austria"}};
    Clock(2009, 6, 15, 14, 3, 7);
    const fs::path record = DriveC() / "vell" / "support" / "vellsysdrv.dat";
    for (const auto& c : cases) {
        Remove(record);
        fs::create_directories(record.parent_path());
        Simulation::SetVersion(c.version);
        ToolOutput(c.toolOutput);
        EXPECT_EQ(Request(c.country, c.appId), c.expected) << c.appId;
    }
}

TEST_F(PosixRegistration, ControlCharactersNeverBreakTheDocument) {
    const fs::path output = fs::path(KESTROW_TEST_FOLDER) / "controls.ini";
    WriteText(output,
              "[ParsedORSKSystemInformation]\r\nProduct Number=AB\x01" "C\r\n"
              "Serial Number=\x1b[31mred\x1b[0m\r\nProduct Name=Desk\t100 \xFF\r\n");
    SetVariable("KESTROW_STANDIN_OUTPUT", output.string());
    // (The end-to-end test reads such a request back through an XML parser.)
    const std::string request = Request("", 312);
    EXPECT_EQ(Attribute(request, "model_id"), "AB?C");
    EXPECT_EQ(Attribute(request, "prod_serial_id"), "?[31mred?[0m");
    EXPECT_EQ(Attribute(request, "product_friendly_name"), "Desk&#9;100 ?");
}

TEST_F(PosixRegistration, TheLanguageCodeIsTheTagsFirstTwoCharacters) {
    const std::pair<const char*, const char*> cases[] = {{"de-ch", "de"}, {"x", "x"}, {"", ""}};
    for (const auto& [tag, code] : cases) {
        Simulation::SetNations({{223, "CH", "CHE", Wide("Switzerland"), tag}});
        EXPECT_EQ(Attribute(Request("", 0), "lang_code"), code) << tag;
    }
}

TEST_F(PosixRegistration, WithoutANameTheCurrentDiallingLocationGivesTheCode) {
    Locations("[Locations]\nCurrent=2\n[Location1]\nCountry=US\n[Location2]\nCountry=AT\n");
    EXPECT_EQ(CodeWithoutAName(), "43");

    // No location carries the current id: the service answered, and no code
    // was found.
    Locations("[Locations]\nCurrent=9\n[Location1]\nCountry=US\n");
    EXPECT_EQ(CodeWithoutAName(), "0");
}

TEST_F(PosixRegistration, ATelephonyErrorFallsBackToTheUsersNation) {
    // Without a settings file the service answers an error.
    EXPECT_EQ(CodeWithoutAName(), "41");
    Simulation::TelephonyService().translateCapsAnswers = {{}, {LINEERR_NOMEM, {}}};
    Locations("[Location1]\nCountry=US\n");
    EXPECT_EQ(CodeWithoutAName(), "41");  // the second call fails
}

TEST_F(PosixRegistration, TheFacadeGivesTheWorkerTheCountryNameCutAtItsFirstNulNeverNull) {
    Locations("[Location1]\nCountry=US\n");  // a current location, were it asked for
    const auto request = [](const Host::String& country) {
        return Attribute(Utf8(ManagedLocale().GetSystemInfo(country, 0).Text()),
                         "tele_country_access_cd");
    };
    using namespace std::string_view_literals;
    EXPECT_EQ(request(Host::String(Wide("Switzerland\0Austria"sv))), "41");
    EXPECT_EQ(request(Host::String(Wide(""))), "0");  // an empty name, looked up as such
    EXPECT_EQ(request(Host::String::Null()), "0");
    EXPECT_EQ(Simulation::TelephonyService().translateCapsCalls, 0);  // never the current location
}

TEST_F(PosixRegistration, AMakersFileThatAnotherUserCouldHaveWrittenIsNeitherCopiedNorLoaded) {
    // Beside the host, where another user could write them: the system-
    // information tool, which is copied to the temporary folder and run, and
    // the vendor library, which runs in the host once loaded.
    const fs::path tool = HostExecutableFolder() / "ORSKSi.exe";
    const fs::path library = HostExecutableFolder() / "orsknt.dll";
    Place("orsknt.dll", library);
    chmod(library.c_str(), 0755);
    const auto expectNothingRan = [&](const char* planted, int appId) {
        Remove(TempFile("ORSKSi.exe"));
        const std::string request = Request("Switzerland", appId);
        EXPECT_EQ(Runs(), "") << planted;
        EXPECT_FALSE(fs::exists(TempFile("ORSKSi.exe"))) << planted;
        EXPECT_EQ(Attribute(request, "model_id"), "") << planted;
    };
    chmod(tool.c_str(), 0777);
    expectNothingRan("a tool that anyone may write", 312);
    chmod(tool.c_str(), 0755);
    chmod(library.c_str(), 0777);
    expectNothingRan("a library that anyone may write", 311);
    chmod(library.c_str(), 0755);

    if (geteuid() != 0) GTEST_SKIP() << "needs root to plant another user's file";
    ASSERT_EQ(chown(tool.c_str(), 65534, 65534), 0);
    expectNothingRan("another user's tool", 312);
    ASSERT_EQ(chown(tool.c_str(), 0, 0), 0);
    ASSERT_EQ(chown(library.c_str(), 65534, 65534), 0);
    expectNothingRan("another user's library", 311);
    ASSERT_EQ(chown(library.c_str(), 0, 0), 0);
}

TEST_F(PosixRegistration, WithoutAPrivateTemporaryFolderTheToolsRunUnlocked) {
    // Others may write the cache's temporary folder: the layer makes no lock there.
    const std::string cache = Variable("XDG_CACHE_HOME");
    const fs::path shared = TestFolder() / "shared-cache";
    fs::create_directories(shared / "kestrow" / "temp");
    fs::permissions(shared / "kestrow" / "temp", fs::perms::all);
    SetVariable("XDG_CACHE_HOME", shared.string());
    ASSERT_EQ(CreateMutexA(nullptr, FALSE, "Local\\Kestrow.KVORDMI"), nullptr);
    for (const auto& [appId, model] : {std::pair<int, const char*>{310, "AB123"}, {312, "KX12"}}) {
        EXPECT_EQ(Attribute(Request("Switzerland", appId), "model_id"), model) << appId;
    }
    SetVariable("XDG_CACHE_HOME", cache);
}

class PosixBornDate : public ::testing::Test {
protected:
    void SetUp() override {
        drive_ = TestFolder() / "born-drive";
        Remove(drive_);
        fs::create_directories(drive_ / "vell" / "support");
        SetVariable("KESTROW_DRIVE_E", drive_.string());
        SetVariable("SystemDrive", "E:");
        Clock(2009, 6, 15, 14, 3, 7);
    }
    void TearDown() override {
        Simulation::ResetSystemTime();
        SetVariable("SystemDrive", "");
        SetVariable("KESTROW_DRIVE_E", "");
    }

    fs::path Record() const { return drive_ / "vell" / "support" / "vellsysdrv.dat"; }
    static std::string Born() {
        Locale::BornDate();
        return tszBornOnDate;
    }

private:
    fs::path drive_;
};

TEST_F(PosixBornDate, TheFirstCallStoresTheDateAndLaterCallsAnswerIt) {
    EXPECT_EQ(Born(), "06-15-2009 14:03:07");
    EXPECT_EQ(ReadText(Record()), "[VELLSYSDRV]\r\nBFirst=06-15-2009 14:03:07 UTC\r\n");
    Clock(2030, 1, 2, 3, 4, 5);
    EXPECT_EQ(Born(), "06-15-2009 14:03:07");
}

TEST_F(PosixBornDate, AFailedWriteGoesUnnoticedAndTheNextCallMakesANewDate) {
    Remove(Record().parent_path());
    EXPECT_EQ(Born(), "06-15-2009 14:03:07");
    Clock(999, 1, 2, 3, 4, 5);
    EXPECT_EQ(Born(), "01-02- 999 03:04:05");  // the year is at least four characters
}

TEST_F(PosixBornDate, AFullDiskLeavesTheRecordWholeAndTheNewDateIsSentAllTheSame) {
    const std::string record = "[Other]\r\nkept=1\r\n[VELLSYSDRV]\r\nBFirst=\r\n[Last]\r\nx=y\r\n";
    WriteText(Record(), record);
    for (const std::size_t space : {std::size_t{0}, std::size_t{40}}) {
        Simulation::SetProfileWriteSpace(space);
        EXPECT_EQ(Born(), "06-15-2009 14:03:07") << space;
        Simulation::SetProfileWriteSpace(std::nullopt);
        EXPECT_EQ(ReadText(Record()), record) << space;
    }
    // With room on the disk, the next request stores its date.
    Clock(2030, 1, 2, 3, 4, 5);
    EXPECT_EQ(Born(), "01-02-2030 03:04:05");
    EXPECT_EQ(
        ReadText(Record()),
        "[Other]\r\nkept=1\r\n[VELLSYSDRV]\r\nBFirst=01-02-2030 03:04:05 UTC\r\n[Last]\r\nx=y\r\n");
}

TEST_F(PosixBornDate, ADriveTooLongForItsBufferNamesNoFile) {
    SetVariable("SystemDrive", std::string(600, 'E'));
    EXPECT_EQ(Born(), "06-15-2009 14:03:07");
    EXPECT_FALSE(fs::exists(Record()));
}

TEST_F(PosixBornDate, WithoutASystemDriveTheRecordIsOnDriveC) {
    SetVariable("SystemDrive", "");
    EXPECT_EQ(Variable("SystemDrive"), "C:");
    const fs::path record = DriveC() / "vell" / "support" / "vellsysdrv.dat";
    Remove(record);
    fs::create_directories(record.parent_path());
    EXPECT_EQ(Born(), "06-15-2009 14:03:07");
    EXPECT_EQ(ReadText(record), "[VELLSYSDRV]\r\nBFirst=06-15-2009 14:03:07 UTC\r\n");
}

}  // namespace
}  // namespace Kestrow

// The registration request against the platform and the stand-ins of the
// maker's tools, on both platforms: what depends on the platform is compared
// with what the platform itself answers.
#include "registration/registration.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "country/country.h"
#include "tests/identity_support.h"
#include "tests/registration_support.h"
#include "tests/telephony_support.h"

namespace Kestrow {
namespace {

using namespace Testing;

class RegistrationRequest : public MakerFiles {
protected:
    void SetUp() override {
        MakerFiles::SetUp();
        Place("orsknt.dll", HostExecutableFolder() / "orsknt.dll");
        Remove(BornOnRecord());
        fs::create_directories(BornOnRecord().parent_path());
    }

    static fs::path BornOnRecord() { return DriveC() / "vell" / "support" / "vellsysdrv.dat"; }

    // The born-on date as the record holds it, as the library names the record.
    static std::string StoredBornOnDate() {
        char stored[64] = {};
        GetPrivateProfileStringA(
            "VELLSYSDRV", "BFirst", "", stored, sizeof stored,
            (Variable("SystemDrive") + "\\vell\\support\\vellsysdrv.dat").c_str());
        return stored;
    }
};

bool IsDate(const std::string& text) {
    // MM-DD-YYYY hh:mm:ss
    const std::string shape = "dd-dd-dddd dd:dd:dd";
    if (text.size() != shape.size()) return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        if (shape[i] == 'd' ? !std::isdigit(static_cast<unsigned char>(text[i]))
                            : text[i] != shape[i]) {
            return false;
        }
    }
    return true;
}

// The language part of the platform's language tag for the user's nation.
std::string PlatformLanguageCode() {
    char tag[16] = {};
    GetGeoInfoA(GetUserGeoID(GEOCLASS_NATION), GEO_RFC1766, tag, sizeof tag,
                GetUserDefaultUILanguage());
    tag[sizeof tag - 1] = '\0';
    return std::string(tag).substr(0, 2);
}

TEST_F(RegistrationRequest, TheApplicationIdChoosesTheTemplateAndTheIdentitySource) {
    struct Case {
        int appId;
        const char* countryAttribute;
        const char* model;
        const char* serial;
        const char* build;
        const char* name;
    };
    const Case cases[] = {
        {309, "tele_country_access_cd", "", "", "", ""},
        {310, "tele_country_access_cd", "AB123", "CN1234", "B1", "VELL Brandy m100"},
        {311, "tele_country_access_cd", "KX12", "CN1", "", "Desk 100"},
        {312, "tele_country_access_cd_bus", "KX12", "CN1", "", "Desk 100"},
        {313, "tele_country_access_cd_bus", "KX12", "CN1", "", "Desk 100"},
        {314, "tele_country_access_cd_bus", "KX12", "CN1", "", "Desk 100"},
        {315, "tele_country_access_cd", "", "", "", ""},
        {-1, "tele_country_access_cd", "", "", "", ""},
    };
    char osCode[16];
    std::snprintf(osCode, sizeof osCode, "%03u",
                  static_cast<unsigned>(ManagedLocale().GetOSValue()));
    for (const auto& c : cases) {
        const std::string request = Request("switzerland", c.appId);
        const std::string born = StoredBornOnDate();
        ASSERT_TRUE(IsDate(born.substr(0, 19)) && born.substr(19) == " UTC") << born;
        const std::string expected =
            std::string("<?xml version=\"1.0\"?><registration-request><payload><registration>") +
            "<FoundationBlock model_id=\"" + c.model + "\" prod_serial_id=\"" + c.serial + "\" " +
            c.countryAttribute + "=\"41\"/><LibraryBlock lang_code=\"" + PlatformLanguageCode() +
            "\" operating_system=\"" + osCode +
            "\"/><CustomBlock><ExtendedRegistrationSubBlock born_on_dt=\"" + born.substr(0, 19) +
            "\" soft_build=\"" + c.build + "\"/><BrandingSubBlock brand=\"001\" " +
            "product_friendly_name=\"" + c.name +
            "\"/></CustomBlock></registration></payload></registration-request>";
        EXPECT_EQ(request, expected) << c.appId;
    }
}

TEST_F(RegistrationRequest, WithoutItsToolARequestSendsEveryOtherValue) {
    const std::string withTools = Request("switzerland", 310);
    // No tool, no library and no output that an earlier run left.
    Remove(BiosTool());
    Remove(HostExecutableFolder() / "ORSKSi.exe");
    Remove(HostExecutableFolder() / "orsknt.dll");
    for (const char* file : {"KVORDMI.ini", "ORSKSi.ini", "ORSKSi.exe"}) Remove(TempFile(file));
    for (const int appId : {310, 311, 312}) {
        const std::string request = Request("switzerland", appId);
        for (const char* attribute : {"lang_code", "operating_system", "born_on_dt"}) {
            EXPECT_EQ(Attribute(request, attribute), Attribute(withTools, attribute))
                << appId << " " << attribute;
        }
        EXPECT_EQ(Attribute(request, "model_id"), "") << appId;
        EXPECT_NE(request.find("_cd" + std::string(appId == 312 ? "_bus" : "") + "=\"41\""),
                  std::string::npos)
            << appId;
    }
}

TEST_F(RegistrationRequest, AnEarlierRequestsIdentityNeverReachesALaterOne) {
    EXPECT_EQ(Attribute(Request("", 310), "model_id"), "AB123");
    const std::string later = Request("", 309);
    for (const char* attribute :
         {"model_id", "prod_serial_id", "soft_build", "product_friendly_name"}) {
        EXPECT_EQ(Attribute(later, attribute), "") << attribute;
    }
}

TEST_F(RegistrationRequest, ACountryThatTheTelephonyServiceDoesNotKnowSendsZero) {
    EXPECT_EQ(Attribute(Request("Atlantis", 0), "tele_country_access_cd"), "0");
    EXPECT_EQ(Attribute(Request("", 0), "tele_country_access_cd"), "0");
}

TEST_F(RegistrationRequest, WithoutANameTheCurrentDiallingLocationGivesTheCode) {
    // Windows keeps its dialling locations itself; on Linux they come from
    // the user's settings file, here this suite's own.
    const fs::path settings = RunnerFolder("XDG_CONFIG_HOME") / "kestrow" / "telephony.ini";
    fs::create_directories(settings.parent_path());
    WriteText(settings,
              "[Locations]\nCurrent=2\n[Location1]\nCountry=US\n[Location2]\nCountry=AT\n");

    // The current location as the platform reports it.
    const std::vector<char> answer = WholeAnswer(AskCaps);
    ASSERT_FALSE(answer.empty()) << "the platform has no dialling locations";
    const auto* caps = reinterpret_cast<const LINETRANSLATECAPS*>(answer.data());
    const auto* locations =
        reinterpret_cast<const LINELOCATIONENTRY*>(answer.data() + caps->dwLocationListOffset);
    const LINELOCATIONENTRY* current = nullptr;
    for (DWORD i = 0; i < caps->dwNumLocations; ++i) {
        if (locations[i].dwPermanentLocationID == caps->dwCurrentLocationID)
            current = &locations[i];
    }
    ASSERT_NE(current, nullptr) << "the platform has no current location";

    DWORD id = 0, code = 0;
    EXPECT_EQ(Locale::GetTapiInfo(&id, &code), 1);
    EXPECT_EQ(id, current->dwCountryID);
    EXPECT_EQ(code, current->dwCountryCode);
    BSTR request = Locale::GetSystemInfoRegXml(nullptr, 0);
    EXPECT_EQ(Attribute(Utf8(request), "tele_country_access_cd"),
              std::to_string(current->dwCountryCode));
    SysFreeString(request);
}

TEST_F(RegistrationRequest, TheBornOnDateIsMadeOnceAndKept) {
    Locale::BornDate();
    const std::string first = tszBornOnDate;
    EXPECT_TRUE(IsDate(first)) << first;
    EXPECT_EQ(StoredBornOnDate(), first + " UTC");

    Locale::BornDate();
    EXPECT_EQ(std::string(tszBornOnDate), first);
    EXPECT_EQ(Attribute(Request("", 0), "born_on_dt"), first);
}

TEST_F(RegistrationRequest, AStoredBornOnDateIsTrimmedButNeverReplaced) {
    const std::pair<std::string, std::string> cases[] = {
        {"UTC", ""},
        {"CUT-1 TUC", "-1"},
        {"any text at all", "any text at all"},
        {std::string(80, 'x'), std::string(63, 'x')},
    };
    for (const auto& [stored, answered] : cases) {
        const std::string record = "[VELLSYSDRV]\r\nBFirst=" + stored + "\r\n";
        WriteText(BornOnRecord(), record);
        Locale::BornDate();
        EXPECT_EQ(std::string(tszBornOnDate), answered) << stored;
        EXPECT_EQ(ReadText(BornOnRecord()), record);
    }
}

// What a request host (support/request_host.cpp) reports of the request of
// the process and number whose tool gave values of its own: model_id,
// prod_serial_id, soft_build and product_friendly_name.
std::string OwnValues(int appId, int process, int request) {
    const std::string tag = std::to_string(process) + "." + std::to_string(request);
    if (appId == 310) return "N" + tag + "\tS" + tag + "\tU" + tag + "\tVELL B" + tag + " M" + tag;
    return "N" + tag + "\tS" + tag + "\t\tD" + tag;
}

// Several processes of the user make requests at once, each process's tool
// giving values that name the process and the request: every request carries
// its own values, though the tools' output files have the same names for all.
TEST_F(RegistrationRequest, RequestsOfSeveralProcessesAtOnceCarryTheirOwnValues) {
    constexpr int kProcesses = KESTROW_REQUEST_PROCESSES;
    constexpr int kRequests = KESTROW_REQUESTS_EACH;
    for (const int appId : {310, 311, 312}) {
        const fs::path folder = TestFolder() / ("processes-" + std::to_string(appId));
        Remove(folder);
        fs::create_directories(folder);
        std::vector<HANDLE> hosts;
        for (int process = 0; process < kProcesses; ++process) {
            const std::string commandLine = "\"" KESTROW_REQUEST_HOST "\" " +
                                            std::to_string(appId) + " " + std::to_string(process) +
                                            " " + std::to_string(kRequests) + " \"" +
                                            folder.string() + "\"";
            hosts.push_back(StartProgram(commandLine));
            ASSERT_NE(hosts.back(), nullptr) << commandLine << ": " << GetLastError();
        }
        for (HANDLE host : hosts) {
            EXPECT_EQ(WaitForSingleObject(host, 150000), WAIT_OBJECT_0) << appId;
            CloseHandle(host);
        }

        int own = 0, lost = 0, others = 0;
        for (int process = 0; process < kProcesses; ++process) {
            std::istringstream answers(
                ReadText(folder / ("answers-" + std::to_string(process) + ".txt")));
            std::string line;
            for (int request = 0; request < kRequests && std::getline(answers, line); ++request) {
                if (line == OwnValues(appId, process, request)) {
                    ++own;
                } else if (line.rfind("\t", 0) == 0) {
                    ++lost;  // no model number at all
                } else {
                    ++others;
                }
            }
        }
        EXPECT_EQ(own, kProcesses * kRequests)
            << appId << ": " << lost << " requests lost their values, " << others
            << " carried another's";
    }
}

}  // namespace
}  // namespace Kestrow

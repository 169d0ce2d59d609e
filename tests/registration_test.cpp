// The registration request against the platform and the stand-ins of the
// maker's tools, on both platforms.
#include "registration/registration.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

#include "tests/identity_support.h"
#include "tests/registration_support.h"

namespace Kestrow {
namespace {

using namespace Testing;

class RegistrationRequest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetKnobs();
        for (const char* file : {"KVORDMI.ini", "ORSKSi.ini", "ORSKSi.exe"}) Remove(TempFile(file));
        Place("kvo_rdmi.exe", DriveC() / "vell" / "bin" / "kvo_rdmi.exe");
        Place("ORSKSi.exe", HostExecutableFolder() / "ORSKSi.exe");
        Place("orsknt.dll", HostExecutableFolder() / "orsknt.dll");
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
    for (const auto& c : cases) {
        const std::string request = Request("switzerland", c.appId);
        const std::string label = std::to_string(c.appId);
        EXPECT_EQ(request.rfind(
                      "<?xml version=\"1.0\"?><registration-request><payload><registration>", 0),
                  0u);
        EXPECT_EQ(Attribute(request, c.countryAttribute), "41") << label;
        EXPECT_EQ(Attribute(request, "model_id"), c.model) << label;
        EXPECT_EQ(Attribute(request, "prod_serial_id"), c.serial) << label;
        EXPECT_EQ(Attribute(request, "soft_build"), c.build) << label;
        EXPECT_EQ(Attribute(request, "product_friendly_name"), c.name) << label;
        EXPECT_EQ(Attribute(request, "brand"), "001") << label;
        EXPECT_EQ(Attribute(request, "operating_system").size(), 3u) << label;
        EXPECT_TRUE(IsDate(Attribute(request, "born_on_dt"))) << Attribute(request, "born_on_dt");
        EXPECT_EQ(request.find('\n'), std::string::npos);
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

TEST_F(RegistrationRequest, TheBornOnDateIsMadeOnceAndKept) {
    const fs::path record = DriveC() / "vell" / "support" / "vellsysdrv.dat";
    Remove(record);
    fs::create_directories(record.parent_path());

    Locale::BornDate();
    const std::string first = tszBornOnDate;
    EXPECT_TRUE(IsDate(first)) << first;
    char stored[64] = {};
    GetPrivateProfileStringA("VELLSYSDRV", "BFirst", "", stored, sizeof stored,
                             (Variable("SystemDrive") + "\\vell\\support\\vellsysdrv.dat").c_str());
    EXPECT_EQ(std::string(stored), first + " UTC");

    Locale::BornDate();
    EXPECT_EQ(std::string(tszBornOnDate), first);
    EXPECT_EQ(Attribute(Request("", 0), "born_on_dt"), first);
}

}  // namespace
}  // namespace Kestrow

// The product-registration request: one line of XML that describes this
// computer to the maker's registration service. The application id chooses
// the identity source and the template:
//
//   310            first template, the BIOS-strings tool
//   311            first template, the vendor library (then the system-information tool)
//   312, 313, 314  second template, the system-information tool
//   any other      first template, no identity source: its fields stay empty
//
// The second template names the country code tele_country_access_cd_bus.
// Every value is written as XML text (see common/xml_text.h), so that the
// document is well-formed and the service reads each value as its source
// gave it. A country code that no lookup finds is sent as 0.
//
// The country code, the language code and the operating-system code need
// nothing from the source and only read settings, so they are looked up
// while the source's tool runs, and a request takes little longer than its
// tool. The born-on date comes after the source, as it may store a new date
// in the maker's record.
//
// The identity record is the process's: a request holds the process's lock
// from before it clears the record until it has read it back, so that the
// requests of several threads take turns.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/process_state_lock.h"
#include "common/xml_text.h"
#include "country/country.h"
#include "identity/record.h"
#include "identity/sources.h"
#include "registration/registration.h"

namespace Kestrow::Locale {
namespace {

constexpr const char* kFirstTemplate =
    "<?xml version=\"1.0\"?><registration-request><payload><registration>"
    "<FoundationBlock model_id=\"%s\" prod_serial_id=\"%s\" tele_country_access_cd=\"%u\"/>"
    "<LibraryBlock lang_code=\"%s\" operating_system=\"%03u\"/><CustomBlock>"
    "<ExtendedRegistrationSubBlock born_on_dt=\"%s\" soft_build=\"%s\"/>"
    "<BrandingSubBlock brand=\"001\" product_friendly_name=\"%s\"/></CustomBlock>"
    "</registration></payload></registration-request>";

constexpr const char* kSecondTemplate =
    "<?xml version=\"1.0\"?><registration-request><payload><registration>"
    "<FoundationBlock model_id=\"%s\" prod_serial_id=\"%s\" tele_country_access_cd_bus=\"%u\"/>"
    "<LibraryBlock lang_code=\"%s\" operating_system=\"%03u\"/><CustomBlock>"
    "<ExtendedRegistrationSubBlock born_on_dt=\"%s\" soft_build=\"%s\"/>"
    "<BrandingSubBlock brand=\"001\" product_friendly_name=\"%s\"/></CustomBlock>"
    "</registration></payload></registration-request>";

// The language part of the user's nation's language tag: en for en-us.
void LanguageCode(char (&code)[16]) {
    char tag[16] = {};
    std::memset(code, 0, sizeof code);
    GetGeoInfoA(GetUserGeoID(GEOCLASS_NATION), GEO_RFC1766, tag, sizeof tag,
                GetUserDefaultUILanguage());
    tag[sizeof tag - 1] = '\0';
    _mbsnbcpy(reinterpret_cast<unsigned char*>(code), reinterpret_cast<const unsigned char*>(tag),
              2);
    code[2] = '\0';
}

}  // namespace

BSTR GetSystemInfoRegXml(LPCWSTR lpwCountryName, int appID) {
    const ProcessStateLock lock;
    const UINT codePage = CP_THREAD_ACP;
    std::memset(tszProductNumber, 0, sizeof tszProductNumber);
    std::memset(tszSerialNumber, 0, sizeof tszSerialNumber);
    std::memset(tszBrand, 0, sizeof tszBrand);
    std::memset(tszProductName, 0, sizeof tszProductName);
    std::memset(tszBuildId, 0, sizeof tszBuildId);

    // The values that need no identity: the source looks them up while its
    // tool runs, when it runs one.
    DWORD countryCode = 0;
    char languageCode[16] = {};
    DWORD osCode = 0;
    RunOnce lookUpOtherValues([&] {
        DWORD countryId = 0;
        if (lpwCountryName == nullptr) {
            if (GetTapiInfo(&countryId, &countryCode) != 1) {
                LookUpTapiFromGeoInfo(&countryId, &countryCode, nullptr);
            }
        } else {
            LookUpTapiFromGeoInfo(&countryId, &countryCode, lpwCountryName);
        }
        LanguageCode(languageCode);
        osCode = GetOSValue();
    });

    const char* format = kFirstTemplate;
    switch (appID) {
        case 310:
            KVORDMI(&lookUpOtherValues);
            break;
        case 311:
            ORSKntDll(&lookUpOtherValues);
            break;
        case 312:
        case 313:
        case 314:
            format = kSecondTemplate;
            ORSKSiExe(&lookUpOtherValues);
            break;
        default:
            break;
    }
    lookUpOtherValues.Finish();
    BornDate();

    const std::string values[] = {
        XmlText(tszProductNumber, codePage), XmlText(tszSerialNumber, codePage),
        XmlText(languageCode, codePage),     XmlText(tszBornOnDate, codePage),
        XmlText(tszBuildId, codePage),       XmlText(tszProductName, codePage),
    };
    const auto print = [&](char* document, std::size_t size) {
        return std::snprintf(document, size, format, values[0].c_str(), values[1].c_str(),
                             static_cast<unsigned>(countryCode), values[2].c_str(),
                             static_cast<unsigned>(osCode), values[3].c_str(), values[4].c_str(),
                             values[5].c_str());
    };
    // The document is as long as the escaped values make it.
    const int length = print(nullptr, 0);
    if (length <= 0) return nullptr;
    std::vector<char> document(static_cast<std::size_t>(length) + 1);
    print(document.data(), document.size());

    std::vector<WCHAR> wide(document.size());
    if (MultiByteToWideChar(codePage, 0, document.data(), -1, wide.data(),
                            static_cast<int>(wide.size())) == 0) {
        return nullptr;
    }
    return SysAllocString(wide.data());
}

}  // namespace Kestrow::Locale

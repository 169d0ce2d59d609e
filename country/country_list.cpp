// The country list: a small XML document of the user's own country and one
// entry per nation, built from the geographic service, while a table of the
// nations goes to standard output.
//
//   <CListRoot><DefCntr>CH</DefCntr><Country><iso>AD</iso><CName>Andorra</CName>
//   </Country>...</CListRoot>
//
// The document has no declaration and no white space. Codes and names are
// written as XML text (see common/xml_text.h), so that the document is
// well-formed whatever the platform's names hold. Ids 304 and 313 are not
// nations of their own and are left out.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string_view>

#include "common/xml_text.h"
#include "country/country.h"
#include "country/geo_text.h"

namespace Kestrow {

WideString m_cListString;

namespace {

// Appends ASCII markup, widened in place.
void Append(std::string_view markup) {
    const std::size_t at = m_cListString.size();
    m_cListString.resize(at + markup.size());
    std::copy(markup.begin(), markup.end(),
              m_cListString.begin() + static_cast<std::ptrdiff_t>(at));
}

// The default character of the code page while a list is built.
char listFallback = '?';

// Prints a row's field and its bar, as printf("%s|") does.
void PrintField(const char* text) {
    std::fputs(text, stdout);
    std::fputc('|', stdout);
}

}  // namespace

BOOL CALLBACK EnumGeoInfoProc(GEOID gId) {
    if (gId == 313 || gId == 304) return TRUE;

    char narrow[1024];
    char number[16];
    *std::to_chars(number, number + sizeof number - 1, static_cast<unsigned>(gId)).ptr = '\0';
    PrintField(number);
    const WideString iso2 = NarrowGeoInfo(gId, GEO_ISO2, narrow);
    PrintField(narrow);
    NarrowGeoInfo(gId, GEO_ISO3, narrow);
    PrintField(narrow);

    WCHAR name[1024];
    // The buffer reads as empty until the service writes its text and NUL.
    name[0] = 0;
    if (GetGeoInfoW(gId, GEO_FRIENDLYNAME, name, 1024, 0) == 0) name[0] = 0;
    name[1023] = 0;

    Append("<Country><iso>");
    AppendXmlText(m_cListString, iso2.c_str(), listFallback);
    Append("</iso><CName>");
    AppendXmlText(m_cListString, name, listFallback);
    Append("</CName></Country>");
    return TRUE;
}

namespace Locale {

void GetCountryList(BSTR* CountryList) {
    listFallback = DefaultCharacter(CP_THREAD_ACP);
    m_cListString.clear();
    Append("<CListRoot><DefCntr>");
    char narrow[1024];
    AppendXmlText(m_cListString,
                  NarrowGeoInfo(GetUserGeoID(GEOCLASS_NATION), GEO_ISO2, narrow).c_str(),
                  listFallback);
    Append("</DefCntr>");

    std::printf(
        "Geo Id|GEO_ISO2|GEO_ISO3|GEO_RFC1766|GEO_LCID|GEO_FRIENDLYNAME|GEO_OFFICIALNAME|"
        "GEO_TIMEZONES|GEO_OFFICIALLANGUAGES\n");
    EnumSystemGeoID(GEOCLASS_NATION, 0, EnumGeoInfoProc);

    Append("</CListRoot>");
    *CountryList = SysAllocString(m_cListString.c_str());
}

}  // namespace Locale
}  // namespace Kestrow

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
//
// The list is built in the process's m_cListString, since the enumeration's
// callback has no context: a list holds the process's lock while it builds
// and prints, so that the lists and tables of several threads take turns.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "common/process_state_lock.h"
#include "common/xml_text.h"
#include "country/country.h"
#include "country/geo_text.h"

namespace Kestrow {

WideString m_cListString;

namespace {

template <std::size_t Size>
void Append(const WCHAR (&markup)[Size]) {
    m_cListString.append(markup, Size - 1);
}

// The default character of the code page while a list is built.
char listFallback = '?';

// Prints a nation's row, as printf("%u|%s|%s|") does, in one write to the
// stream.
void PrintRow(GEOID id, const char* iso2, const char* iso3) {
    char row[16 + 2 * 1024];
    char* end = std::to_chars(row, row + 16, static_cast<unsigned>(id)).ptr;
    *end++ = '|';
    for (const char* text : {iso2, iso3}) {  // each cut to fewer than 1024 bytes
        const std::size_t length = std::strlen(text);
        std::memcpy(end, text, length);
        end += length;
        *end++ = '|';
    }
    std::fwrite(row, 1, static_cast<std::size_t>(end - row), stdout);
}

}  // namespace

BOOL CALLBACK EnumGeoInfoProc(GEOID gId) {
    if (gId == 313 || gId == 304) return TRUE;

    char iso2[1024];
    char iso3[1024];
    ReadGeoInfo(gId, GEO_ISO2, iso2);
    ReadGeoInfo(gId, GEO_ISO3, iso3);
    PrintRow(gId, iso2, iso3);

    WCHAR name[1024];
    // The buffer reads as empty until the service writes its text and NUL.
    name[0] = 0;
    if (GetGeoInfoW(gId, GEO_FRIENDLYNAME, name, 1024, 0) == 0) name[0] = 0;
    name[1023] = 0;

    Append(KESTROW_WIDE("<Country><iso>"));
    AppendXmlText(m_cListString, Widened(iso2).c_str(), listFallback);
    Append(KESTROW_WIDE("</iso><CName>"));
    AppendXmlText(m_cListString, name, listFallback);
    Append(KESTROW_WIDE("</CName></Country>"));
    return TRUE;
}

namespace Locale {

void GetCountryList(BSTR* CountryList) {
    const ProcessStateLock lock;
    listFallback = DefaultCharacter(CP_THREAD_ACP);
    m_cListString.clear();
    Append(KESTROW_WIDE("<CListRoot><DefCntr>"));
    char narrow[1024];
    AppendXmlText(m_cListString,
                  NarrowGeoInfo(GetUserGeoID(GEOCLASS_NATION), GEO_ISO2, narrow).c_str(),
                  listFallback);
    Append(KESTROW_WIDE("</DefCntr>"));

    std::printf(
        "Geo Id|GEO_ISO2|GEO_ISO3|GEO_RFC1766|GEO_LCID|GEO_FRIENDLYNAME|GEO_OFFICIALNAME|"
        "GEO_TIMEZONES|GEO_OFFICIALLANGUAGES\n");
    EnumSystemGeoID(GEOCLASS_NATION, 0, EnumGeoInfoProc);
    // The table is out when the call returns, before whatever the host
    // writes next by other means than the C runtime's (a managed host's
    // console, which would otherwise come first, the table only at exit).
    std::fflush(stdout);

    Append(KESTROW_WIDE("</CListRoot>"));
    *CountryList = SysAllocString(m_cListString.c_str());
}

}  // namespace Locale
}  // namespace Kestrow

// The telephony country code: the international dialling code of the current
// dialling location's country, or of a country found by name.
#include <cstdlib>
#include <cstring>

#include "country/country.h"

namespace Kestrow::Locale {
namespace {

constexpr DWORD kTapiVersion = 0x00010004;  // telephony interface 1.4
constexpr int kNameUnits = 256;             // a name's buffer, its NUL included

// The bytes of an answer that may be read: those the service says it used,
// but never more than were allocated for it, whatever the answer claims.
DWORD Readable(DWORD used, DWORD allocated) { return used < allocated ? used : allocated; }

// The record at offset in an answer of used bytes, or false when it does not
// lie wholly inside the answer.
template <typename Record>
bool RecordAt(const void* answer, DWORD used, std::size_t offset, Record& record) {
    if (offset > used || used - offset < sizeof record) return false;
    std::memcpy(&record, static_cast<const char*>(answer) + offset, sizeof record);
    return true;
}

}  // namespace

int GetTapiInfo(LPDWORD dwcountryid, LPDWORD dwcountrycode) {
    auto* caps = static_cast<LINETRANSLATECAPS*>(std::calloc(1, sizeof(LINETRANSLATECAPS)));
    if (caps == nullptr) return 0;
    caps->dwTotalSize = sizeof(LINETRANSLATECAPS);
    if (lineGetTranslateCapsA(0, kTapiVersion, caps) != 0) {
        std::free(caps);
        return 0;
    }
    // Always asked a second time, in the size that the first answer needs.
    const DWORD needed = caps->dwNeededSize < sizeof(LINETRANSLATECAPS) ? sizeof(LINETRANSLATECAPS)
                                                                        : caps->dwNeededSize;
    std::free(caps);
    caps = static_cast<LINETRANSLATECAPS*>(std::calloc(1, needed));
    if (caps == nullptr) return 0;
    caps->dwTotalSize = needed;
    if (lineGetTranslateCapsA(0, kTapiVersion, caps) != 0) {
        std::free(caps);
        return 0;
    }
    // Every entry of the current location is taken, so the last one wins.
    const DWORD used = Readable(caps->dwUsedSize, needed);
    for (DWORD i = 0; i < caps->dwNumLocations; ++i) {
        LINELOCATIONENTRY entry;
        if (!RecordAt(caps, used, caps->dwLocationListOffset + std::size_t{i} * sizeof entry,
                      entry)) {
            break;
        }
        if (entry.dwPermanentLocationID == caps->dwCurrentLocationID) {
            *dwcountryid = entry.dwCountryID;
            *dwcountrycode = entry.dwCountryCode;
        }
    }
    std::free(caps);
    return 1;
}

int LookUpTapiFromGeoInfo(LPDWORD dwCountryId, LPDWORD dwCountryCode, LPCWSTR lpCountryName) {
    WCHAR sought[kNameUnits] = {};
    if (lpCountryName == nullptr) {
        if (GetGeoInfoW(GetUserGeoID(GEOCLASS_NATION), GEO_FRIENDLYNAME, sought, kNameUnits, 0) ==
            0) {
            return 0;
        }
    } else {
        // A name too long for the buffer is no name of the list: it matches nothing.
        const int length = lstrlenW(lpCountryName);
        if (length >= kNameUnits) return 0;
        std::memcpy(sought, lpCountryName, sizeof(WCHAR) * static_cast<std::size_t>(length));
    }

    DWORD allocated = sizeof(LINECOUNTRYLIST);
    auto* list = static_cast<LINECOUNTRYLIST*>(LocalAlloc(LPTR, allocated));
    if (list == nullptr) return 0;
    list->dwTotalSize = allocated;
    if (lineGetCountryA(0, kTapiVersion, list) != 0) {
        LocalFree(list);
        return 0;
    }
    if (list->dwNeededSize > allocated) {
        allocated = list->dwNeededSize;
        LocalFree(list);
        list = static_cast<LINECOUNTRYLIST*>(LocalAlloc(LPTR, allocated));
        if (list == nullptr) return 0;
        list->dwTotalSize = allocated;
        if (lineGetCountryA(0, kTapiVersion, list) != 0) {
            LocalFree(list);
            return 0;
        }
    }

    const DWORD used = Readable(list->dwUsedSize, allocated);
    const char* answer = reinterpret_cast<const char*>(list);
    int found = 0;
    for (DWORD i = 0; i < list->dwNumCountries && !found; ++i) {
        LINECOUNTRYENTRY entry;
        if (!RecordAt(list, used, list->dwCountryListOffset + std::size_t{i} * sizeof entry,
                      entry)) {
            break;
        }
        // The name ends at its NUL, which must lie inside the answer; a name
        // that cannot be converted, or is too long for the buffer, is skipped.
        const DWORD offset = entry.dwCountryNameOffset;
        if (offset >= used || std::memchr(answer + offset, '\0', used - offset) == nullptr)
            continue;
        WCHAR candidate[kNameUnits];  // the conversion ends it with its NUL
        if (MultiByteToWideChar(CP_THREAD_ACP, 0, answer + offset, -1, candidate, kNameUnits) ==
            0) {
            continue;
        }
        if (_wcsicmp(candidate, sought) == 0) {
            *dwCountryId = entry.dwCountryID;
            *dwCountryCode = entry.dwCountryCode;
            found = 1;
        }
    }
    LocalFree(list);
    return found;
}

}  // namespace Kestrow::Locale

// What the POSIX platform layer simulates, and how tests set its answers.
//
// Only services that have no meaning on a POSIX system are simulated; their
// defaults tell the truth about this machine (it is not Windows). This header
// is for tests and the POSIX build only: it is not part of the library's API.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace Kestrow::Simulation {

// The version services: GetVersionExA, GetProductInfo, GetSystemMetrics
// (SM_MEDIACENTER) and IsWow64Process. A failing GetVersionExA leaves the
// record alone; a failing GetProductInfo or IsWow64Process still writes the
// configured value, since Windows does not say what a failure leaves there
// and callers must not trust it.
struct VersionInfo {
    bool extendedRecordFails = false;  // GetVersionExA with the 156-byte record
    bool plainRecordFails = false;     // GetVersionExA with the 148-byte record
    OSVERSIONINFOEXA record{};         // what a successful GetVersionExA reports
    bool productInfoFails = false;
    DWORD productType = PRODUCT_UNDEFINED;
    int mediaCenter = 0;
    bool wow64Fails = false;
    BOOL wow64 = FALSE;
};

// The default: no Windows version at all, so both record sizes fail with
// ERROR_NOT_SUPPORTED, and this is not a 32-bit process on 64-bit Windows.
VersionInfo NotWindows();

// A Windows NT system of the given version whose calls all succeed.
VersionInfo WindowsNt(DWORD major, DWORD minor, WORD suiteMask = 0, DWORD productType = 0,
                      BOOL wow64 = FALSE, int mediaCenter = 0);

void SetVersion(const VersionInfo& version);
void ResetVersion();

}  // namespace Kestrow::Simulation

namespace Kestrow::Simulation {

// The geographic-information service: its table of nations and the user's
// nation. A nation with an empty field has no such information.
struct Nation {
    GEOID id;
    std::string iso2;
    std::string iso3;
    WideString friendlyName;
    std::string languageTag;  // such as de-ch
    bool enumerated = true;   // else known to the service but not enumerated
};

// The platform's nations, with their data from ICU, in id order.
const std::vector<Nation>& PlatformNations();

// Replaces the table of nations; they are enumerated in id order, but for
// those marked not to be.
void SetNations(std::vector<Nation> nations);
// Makes the user's nation the given id (GEOID_NOT_AVAILABLE: none), whatever
// the locale says.
void SetUserNation(GEOID nation);
// Back to the platform's nations and the locale's user nation.
void ResetGeography();

}  // namespace Kestrow::Simulation

namespace Kestrow::Simulation {

// The clock: GetSystemTime answers this time until ResetSystemTime.
void SetSystemTime(const SYSTEMTIME& time);
void ResetSystemTime();

}  // namespace Kestrow::Simulation

namespace Kestrow::Simulation {

// One entry of the telephony service's country list; the name is narrow text
// in the ANSI code page.
struct TelephonyCountry {
    DWORD id;
    DWORD code;
    std::string name;
};

// What one call of the telephony service answers in the place of its own
// answer: the error when it is not 0; else the bytes, when given, as the
// whole answer, copied into the caller's record as far as its dwTotalSize
// reaches (the size fields too, so that an answer can claim any size); else
// the service's own answer.
struct TelephonyAnswer {
    LONG error = 0;
    std::optional<std::string> bytes;
};

// The telephony service: the answers of its calls, in call order (the calls
// after the last answer given get the service's own), a country list in the
// place of the real one, and how often each call has been made.
struct Telephony {
    std::vector<TelephonyAnswer> translateCapsAnswers;
    std::vector<TelephonyAnswer> countryAnswers;
    std::optional<std::vector<TelephonyCountry>> countries;
    int translateCapsCalls = 0;
    int countryCalls = 0;
};

Telephony& TelephonyService();
void ResetTelephony();

}  // namespace Kestrow::Simulation

namespace Kestrow::Simulation {

// The code set of narrow text (the ANSI code page), such as "ISO-8859-1", in
// the place of the C locale's, so that tests need no installed locale.
void SetCodeSet(const std::string& name);
void ResetCodeSet();

}  // namespace Kestrow::Simulation

namespace Kestrow::Simulation {

// The security and token services. Without a simulated answer the process's
// token tells the truth about its credentials: an effective user id of 0 in
// the machine's own user namespace carries the Administrators group enabled
// and the High label (root of a user namespace that a user made has no rights
// over the machine, and counts as any other user); a user who is not root now
// but belongs to a group of the system's administrators (sudo, wheel or
// admin) carries the group for deny only and the Medium label, as a filtered
// token does on Windows; every other user carries no Administrators group and
// the Medium label.
enum class Administrators { kAbsent, kDenyOnly, kEnabled };
enum class IntegrityLabel { kNone, kUntrusted, kLow, kMedium, kHigh, kSystem };

// The calls that a test can make fail.
enum class SecurityCall {
    kImpersonateSelf,
    kOpenThreadToken,
    kOpenProcessToken,
    kAllocateAndInitializeSid,
    kInitializeSecurityDescriptor,
    kInitializeAcl,
    kAddAccessAllowedAce,
    kSetSecurityDescriptorDacl,
    kSetSecurityDescriptorGroup,
    kSetSecurityDescriptorOwner,
    kIsValidSecurityDescriptor,
    kAccessCheck,
    kGetTokenInformation,
};

struct Security {
    // What the tokens made from now on carry in the place of what the
    // credentials give; kNone: no label at all, so that asking for it fails
    // as on a system without integrity labels.
    std::optional<Administrators> administrators;
    std::optional<IntegrityLabel> label;
    // Each call named fails with its error, changing nothing. A failing
    // AccessCheck still writes a granted access and a true status, since a
    // caller must not trust what a failed call leaves.
    std::map<SecurityCall, DWORD> failures;
};

Security& SecurityService();
void ResetSecurity();

// How many token handles are open.
std::size_t OpenTokenHandles();

}  // namespace Kestrow::Simulation

namespace Kestrow::Simulation {

// LocalAlloc on the calling thread gives the next `skip` blocks asked for,
// then refuses one with ERROR_NOT_ENOUGH_MEMORY, then gives every block again.
void RefuseLocalAlloc(unsigned skip);
// Every block is given again.
void ResetLocalAlloc();

// The private-profile engine's cache: it sees file times at this tick (0:
// the file system's own), as on a file system with coarse timestamps, and its
// clock runs this far ahead of the real one.
void SetProfileCacheClock(long long tickNanoseconds, long long aheadNanoseconds = 0);
// The engine's writes may put this many bytes more on disk, and then fail as
// on a full disk (nothing: no limit but the disk's).
void SetProfileWriteSpace(std::optional<std::size_t> bytes);
// The background transfer service's operations that the library calls.
enum class TransferCall {
    kCreateManager,  // CoCreateInstance of the service class
    kCreateJob,
    kAddFile,
    kQueryJob2,  // QueryInterface of a job for IBackgroundCopyJob2
    kSetNotifyCmdLine,
    kSetNoProgressTimeout,
    kResume,
    kEnumJobs,
    kGetCount,
    kNext,
    kGetDisplayName,
    kGetState,
    kCancel,
};

// An operation that answers result instead of doing its work, after it has
// succeeded the given number of times (counted in succeeded).
struct TransferFailure {
    TransferCall call;
    HRESULT result;
    int succeedFirst = 0;
    int succeeded = 0;
};

// The service as the library's calls meet it: the failures it answers, the
// calls made, in order (recorded only while recordsCalls is set), and
// whether a resumed job starts the user's worker (without it, queued jobs
// stay queued).
struct TransferService {
    std::vector<TransferFailure> failures;
    bool recordsCalls = false;
    std::vector<TransferCall> calls;
    bool startsWorker = true;
};

TransferService& Transfers();
void ResetTransfers();
// How many of the service's objects (managers, jobs, enumerations, files,
// errors) the process holds.
int LiveTransferObjects();

}  // namespace Kestrow::Simulation

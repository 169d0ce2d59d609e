// The security calls over any bytes as an identifier, an access list and a
// security descriptor's fields, each in a block of exactly its size: the
// validity checks, GetLengthSid, IsWellKnownSid, CheckTokenMembership,
// entries added to the list, GetTokenInformation and AccessCheck with a
// token of the process read and write nothing outside the blocks
// (AddressSanitizer watches), and their answers agree: AccessCheck fails for
// a descriptor that is not valid, and grants what was asked for or nothing.
//
// An identifier and an access list are given as a caller must give them, as
// large as they say they are: an identifier holds its fixed part and, when
// that is valid, as many sub-authorities as it counts; a list's size is no
// more than its block.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/platform.h"

using namespace Kestrow::Win32;

namespace {

constexpr ACCESS_MASK kGenericRights = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;

// Bytes in a heap block of exactly their size, so that a read past them is
// AddressSanitizer's finding.
class Block {
public:
    explicit Block(const std::string& bytes)
        : size_(bytes.size()), bytes_(new BYTE[bytes.size() > 0 ? bytes.size() : 1]) {
        std::memcpy(bytes_.get(), bytes.data(), bytes.size());
    }
    BYTE* Get() const { return bytes_.get(); }
    std::size_t Size() const { return size_; }

private:
    std::size_t size_;
    std::unique_ptr<BYTE[]> bytes_;
};

std::string SidBytes(FuzzedDataProvider& data) {
    std::string sid = data.ConsumeRandomLengthString(80);
    if (sid.size() < 8) sid.resize(8, '\0');
    const auto revision = static_cast<BYTE>(sid[0]), count = static_cast<BYTE>(sid[1]);
    if (revision == SID_REVISION && count <= SID_MAX_SUB_AUTHORITIES) sid.resize(8 + 4 * count);
    return sid;
}

std::string AclBytes(FuzzedDataProvider& data) {
    std::string acl = data.ConsumeRandomLengthString(1024);
    if (acl.size() < sizeof(ACL)) acl.resize(sizeof(ACL), '\0');
    WORD size;
    std::memcpy(&size, &acl[2], sizeof size);
    if (size > acl.size()) size = static_cast<WORD>(acl.size());
    std::memcpy(&acl[2], &size, sizeof size);
    return acl;
}

// The identifier S-1-1-0 (Everyone), which every token of the process holds.
std::string Everyone() { return std::string("\x01\x01\0\0\0\0\0\x01\0\0\0\0", 12); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    // The thread impersonates the process, so that it has a token that the
    // access check takes; the process's own token it does not take.
    static HANDLE processToken = nullptr, threadToken = nullptr;
    static const bool prepared =
        OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &processToken) &&
        ImpersonateSelf(SecurityImpersonation) &&
        OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &threadToken);
    KESTROW_FUZZ_CHECK(prepared);
    FuzzedDataProvider data(bytes, size);

    const Block sid(SidBytes(data));
    const Block everyone(Everyone());
    const BOOL validSid = IsValidSid(sid.Get());
    if (validSid) KESTROW_FUZZ_CHECK(GetLengthSid(sid.Get()) == sid.Size());
    for (int type = 0; type <= WinMediumPlusLabelSid; ++type) {
        if (IsWellKnownSid(sid.Get(), static_cast<WELL_KNOWN_SID_TYPE>(type))) {
            KESTROW_FUZZ_CHECK(validSid);
        }
    }
    for (HANDLE token : {HANDLE{nullptr}, threadToken}) {
        BOOL member = TRUE;
        const BOOL checked = CheckTokenMembership(token, sid.Get(), &member);
        KESTROW_FUZZ_CHECK(checked == validSid && (checked || !member));
    }

    // A new identifier of any authority and count.
    SID_IDENTIFIER_AUTHORITY authority{};
    data.ConsumeData(authority.Value, sizeof authority.Value);
    const auto count = data.ConsumeIntegral<BYTE>();
    DWORD subAuthorities[8];
    for (DWORD& subAuthority : subAuthorities) subAuthority = data.ConsumeIntegral<DWORD>();
    PSID made = nullptr;
    if (AllocateAndInitializeSid(&authority, count, subAuthorities[0], subAuthorities[1],
                                 subAuthorities[2], subAuthorities[3], subAuthorities[4],
                                 subAuthorities[5], subAuthorities[6], subAuthorities[7], &made)) {
        KESTROW_FUZZ_CHECK(count <= 8 && IsValidSid(made) && GetLengthSid(made) == 8 + 4u * count);
        FreeSid(made);
    } else {
        KESTROW_FUZZ_CHECK(count > 8);
    }

    // Entries added to the list stay inside it.
    const Block acl(AclBytes(data));
    auto* list = reinterpret_cast<ACL*>(acl.Get());
    for (int added = data.ConsumeIntegralInRange(0, 2); added > 0; --added) {
        const Block& entrySid = data.ConsumeBool() ? sid : everyone;
        const auto revision = data.ConsumeIntegralInRange<DWORD>(0, 5);
        const auto mask = data.ConsumeIntegral<DWORD>();
        const WORD before = list->AceCount;
        const BOOL addedEntry = data.ConsumeBool()
                                    ? AddAccessAllowedAce(list, revision, mask, entrySid.Get())
                                    : AddAccessDeniedAce(list, revision, mask, entrySid.Get());
        KESTROW_FUZZ_CHECK(list->AceCount == (addedEntry ? before + 1 : before));
    }

    // A descriptor of any revision and control, whose parts are these.
    const Block descriptor(std::string(SECURITY_DESCRIPTOR_MIN_LENGTH, '\0'));
    SECURITY_DESCRIPTOR fields{};
    fields.Revision = data.ConsumeIntegral<BYTE>();
    fields.Sbz1 = data.ConsumeIntegral<BYTE>();
    fields.Control = data.ConsumeIntegral<SECURITY_DESCRIPTOR_CONTROL>();
    const PSID identifiers[] = {nullptr, sid.Get(), everyone.Get()};
    fields.Owner = data.PickValueInArray(identifiers);
    fields.Group = data.PickValueInArray(identifiers);
    fields.Dacl = data.ConsumeBool() ? list : nullptr;
    fields.Sacl = data.ConsumeBool() ? list : nullptr;
    std::memcpy(descriptor.Get(), &fields, sizeof fields);
    const BOOL validDescriptor = IsValidSecurityDescriptor(descriptor.Get());

    GENERIC_MAPPING mapping;
    mapping.GenericRead = data.ConsumeIntegral<ACCESS_MASK>();
    mapping.GenericWrite = data.ConsumeIntegral<ACCESS_MASK>();
    mapping.GenericExecute = data.ConsumeIntegral<ACCESS_MASK>();
    mapping.GenericAll = data.ConsumeIntegral<ACCESS_MASK>();
    const auto desired = data.ConsumeIntegral<ACCESS_MASK>();
    DWORD privilegesLength = data.ConsumeIntegralInRange<DWORD>(1, 2 * sizeof(PRIVILEGE_SET));
    const Block privileges(std::string(privilegesLength, '\0'));
    DWORD granted = 0xFFFFFFFF;
    BOOL status = TRUE;
    const HANDLE token = data.ConsumeBool() ? threadToken : processToken;
    if (AccessCheck(descriptor.Get(), token, desired, &mapping,
                    reinterpret_cast<PRIVILEGE_SET*>(privileges.Get()), &privilegesLength, &granted,
                    &status)) {
        KESTROW_FUZZ_CHECK(token == threadToken && validDescriptor && fields.Owner != nullptr &&
                           fields.Group != nullptr && !(desired & kGenericRights));
        const ACCESS_MASK wanted = desired & ~MAXIMUM_ALLOWED;
        if (status) {
            KESTROW_FUZZ_CHECK(granted != 0 && (granted & wanted) == wanted &&
                               !(granted & (kGenericRights | ACCESS_SYSTEM_SECURITY)));
            if (!(desired & MAXIMUM_ALLOWED)) KESTROW_FUZZ_CHECK(granted == wanted);
        } else {
            KESTROW_FUZZ_CHECK(granted == 0);
        }
    }

    // What a token tells of itself, into a block of any size.
    static const TOKEN_INFORMATION_CLASS kClasses[] = {TokenGroups, TokenIntegrityLevel,
                                                       static_cast<TOKEN_INFORMATION_CLASS>(1)};
    const TOKEN_INFORMATION_CLASS type = data.PickValueInArray(kClasses);
    const auto length = data.ConsumeIntegralInRange<DWORD>(0, 512);
    const Block information(std::string(length, '\0'));
    DWORD needed = 0;
    if (GetTokenInformation(data.ConsumeBool() ? threadToken : processToken, type,
                            information.Get(), length, &needed)) {
        KESTROW_FUZZ_CHECK(needed <= length);
    }
    return 0;
}

// Security identifiers, access lists and absolute security descriptors, built
// in the caller's memory in Windows' binary layouts, with Windows' answers.
#include <cstdlib>
#include <cstring>

#include "platform/posix/security/tokens.h"
#include "platform/posix/simulation.h"

namespace Kestrow::Posix {

SidBytes MakeSid(const SID_IDENTIFIER_AUTHORITY& authority,
                 std::initializer_list<DWORD> subAuthorities) {
    SidBytes sid(8 + 4 * subAuthorities.size());
    sid[0] = SID_REVISION;
    sid[1] = static_cast<BYTE>(subAuthorities.size());
    std::memcpy(&sid[2], authority.Value, sizeof authority.Value);
    std::size_t offset = 8;
    for (const DWORD subAuthority : subAuthorities) {
        std::memcpy(&sid[offset], &subAuthority, sizeof subAuthority);
        offset += sizeof subAuthority;
    }
    return sid;
}

bool SameSid(const void* a, const void* b) {
    const DWORD length = GetLengthSid(const_cast<void*>(a));
    return length == GetLengthSid(const_cast<void*>(b)) && std::memcmp(a, b, length) == 0;
}

bool SimulatedFailure(Simulation::SecurityCall call) {
    const auto& failures = Simulation::SecurityService().failures;
    const auto failure = failures.find(call);
    if (failure == failures.end()) return false;
    SetLastError(failure->second);
    return true;
}

DWORD DescriptorError(PSECURITY_DESCRIPTOR descriptor) {
    const auto* fields = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    if (fields == nullptr) return ERROR_INVALID_SECURITY_DESCR;
    if (fields->Revision != SECURITY_DESCRIPTOR_REVISION) return ERROR_UNKNOWN_REVISION;
    // Only absolute descriptors are made here.
    if (fields->Control & SE_SELF_RELATIVE) return ERROR_INVALID_SECURITY_DESCR;
    // The parts that it names must be valid; the entries of its lists are
    // not looked at.
    const auto validList = [](const ACL* acl) {
        return acl == nullptr ||
               (acl->AclRevision >= MIN_ACL_REVISION && acl->AclRevision <= MAX_ACL_REVISION);
    };
    if ((fields->Owner != nullptr && !IsValidSid(fields->Owner)) ||
        (fields->Group != nullptr && !IsValidSid(fields->Group)) ||
        ((fields->Control & SE_DACL_PRESENT) && !validList(fields->Dacl)) ||
        ((fields->Control & SE_SACL_PRESENT) && !validList(fields->Sacl))) {
        return ERROR_INVALID_SECURITY_DESCR;
    }
    return 0;
}

}  // namespace Kestrow::Posix

namespace Kestrow::Win32 {

using Posix::SimulatedFailure;
using Simulation::SecurityCall;

namespace {

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD subAuthority0,
                              DWORD subAuthority1, DWORD subAuthority2, DWORD subAuthority3,
                              DWORD subAuthority4, DWORD subAuthority5, DWORD subAuthority6,
                              DWORD subAuthority7, PSID* sid) {
    if (SimulatedFailure(SecurityCall::kAllocateAndInitializeSid)) return FALSE;
    if (authority == nullptr || sid == nullptr) return Fail(ERROR_NOACCESS);
    if (count > 8) return Fail(ERROR_INVALID_SID);
    auto* made = static_cast<SID*>(std::malloc(8 + 4 * std::size_t{count}));
    if (made == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
    made->Revision = SID_REVISION;
    made->SubAuthorityCount = count;
    made->IdentifierAuthority = *authority;
    const DWORD subAuthorities[8] = {subAuthority0, subAuthority1, subAuthority2, subAuthority3,
                                     subAuthority4, subAuthority5, subAuthority6, subAuthority7};
    std::memcpy(made->SubAuthority, subAuthorities, 4 * std::size_t{count});
    *sid = made;
    return TRUE;
}

PVOID FreeSid(PSID sid) {
    std::free(sid);
    return nullptr;
}

DWORD GetLengthSid(PSID sid) {
    if (sid == nullptr) return 0;
    return 8 + 4 * DWORD{static_cast<const SID*>(sid)->SubAuthorityCount};
}

BOOL IsValidSid(PSID sid) {
    const auto* fields = static_cast<const SID*>(sid);
    return fields != nullptr && fields->Revision == SID_REVISION &&
           fields->SubAuthorityCount <= SID_MAX_SUB_AUTHORITIES;
}

BOOL IsWellKnownSid(PSID sid, WELL_KNOWN_SID_TYPE type) {
    struct Known {
        WELL_KNOWN_SID_TYPE type;
        Posix::SidBytes sid;
    };
    using Posix::MakeSid;
    static const Known known[] = {
        {WinNullSid, MakeSid(SECURITY_NULL_SID_AUTHORITY, {SECURITY_NULL_RID})},
        {WinWorldSid, MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID})},
        {WinLocalSid, MakeSid(SECURITY_LOCAL_SID_AUTHORITY, {SECURITY_LOCAL_RID})},
        {WinCreatorOwnerSid, MakeSid(SECURITY_CREATOR_SID_AUTHORITY, {SECURITY_CREATOR_OWNER_RID})},
        {WinCreatorGroupSid, MakeSid(SECURITY_CREATOR_SID_AUTHORITY, {SECURITY_CREATOR_GROUP_RID})},
        {WinAuthenticatedUserSid,
         MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_AUTHENTICATED_USER_RID})},
        {WinLocalSystemSid, MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_LOCAL_SYSTEM_RID})},
        {WinBuiltinDomainSid, MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID})},
        {WinBuiltinAdministratorsSid,
         MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS})},
        {WinBuiltinUsersSid,
         MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_USERS})},
        {WinUntrustedLabelSid,
         MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_UNTRUSTED_RID})},
        {WinLowLabelSid, MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_LOW_RID})},
        {WinMediumLabelSid,
         MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_MEDIUM_RID})},
        {WinHighLabelSid,
         MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_HIGH_RID})},
        {WinSystemLabelSid,
         MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_SYSTEM_RID})},
        {WinMediumPlusLabelSid,
         MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {SECURITY_MANDATORY_MEDIUM_PLUS_RID})},
    };
    if (!IsValidSid(sid)) return FALSE;
    for (const Known& entry : known) {
        if (entry.type == type) return Posix::SameSid(sid, entry.sid.data());
    }
    return FALSE;
}

// ---- Access lists -----------------------------------------------------------

namespace {

// Where the entries of a list end: the offset past its last entry, or 0 when
// its entries run past its size.
std::size_t EntriesEnd(const ACL& acl) {
    const auto* bytes = reinterpret_cast<const BYTE*>(&acl);
    std::size_t offset = sizeof(ACL);
    for (WORD i = 0; i < acl.AceCount; ++i) {
        if (offset + sizeof(ACE_HEADER) > acl.AclSize) return 0;
        ACE_HEADER header;
        std::memcpy(&header, bytes + offset, sizeof header);
        if (header.AceSize < sizeof(ACE_HEADER) || offset + header.AceSize > acl.AclSize) return 0;
        offset += header.AceSize;
    }
    return offset;
}

BOOL AddAccessAce(PACL acl, DWORD revision, DWORD mask, PSID sid, BYTE type) {
    if (!IsValidSid(sid)) return Fail(ERROR_INVALID_SID);
    if (acl == nullptr) return Fail(ERROR_INVALID_ACL);
    if (revision > MAX_ACL_REVISION || acl->AclRevision < MIN_ACL_REVISION ||
        acl->AclRevision > MAX_ACL_REVISION) {
        return Fail(ERROR_REVISION_MISMATCH);
    }
    const std::size_t end = EntriesEnd(*acl);
    if (end == 0) return Fail(ERROR_INVALID_ACL);
    const DWORD sidLength = GetLengthSid(sid);
    const std::size_t size = sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + sidLength;
    if (end + size > acl->AclSize) return Fail(ERROR_ALLOTTED_SPACE_EXCEEDED);

    BYTE* entry = reinterpret_cast<BYTE*>(acl) + end;
    const ACE_HEADER header = {type, 0, static_cast<WORD>(size)};
    std::memcpy(entry, &header, sizeof header);
    std::memcpy(entry + sizeof header, &mask, sizeof mask);
    std::memcpy(entry + offsetof(ACCESS_ALLOWED_ACE, SidStart), sid, sidLength);
    ++acl->AceCount;
    // A list takes the revision of the newest kind of entry it holds.
    if (revision > acl->AclRevision) acl->AclRevision = static_cast<BYTE>(revision);
    return TRUE;
}

}  // namespace

BOOL InitializeAcl(PACL acl, DWORD size, DWORD revision) {
    if (SimulatedFailure(SecurityCall::kInitializeAcl)) return FALSE;
    if (size < sizeof(ACL)) return Fail(ERROR_INSUFFICIENT_BUFFER);
    if (size > 0xFFFF || revision < MIN_ACL_REVISION || revision > MAX_ACL_REVISION) {
        return Fail(ERROR_INVALID_PARAMETER);
    }
    if (acl == nullptr) return Fail(ERROR_NOACCESS);
    *acl = ACL{static_cast<BYTE>(revision), 0, static_cast<WORD>(size), 0, 0};
    return TRUE;
}

BOOL AddAccessAllowedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    if (SimulatedFailure(SecurityCall::kAddAccessAllowedAce)) return FALSE;
    return AddAccessAce(acl, revision, mask, sid, ACCESS_ALLOWED_ACE_TYPE);
}

BOOL AddAccessDeniedAce(PACL acl, DWORD revision, DWORD mask, PSID sid) {
    return AddAccessAce(acl, revision, mask, sid, ACCESS_DENIED_ACE_TYPE);
}

// ---- Security descriptors ---------------------------------------------------

namespace {

// The descriptor's fields for a setter, or null (with the last error set)
// when it is not an absolute descriptor of revision 1.
SECURITY_DESCRIPTOR* Settable(PSECURITY_DESCRIPTOR descriptor) {
    auto* fields = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    if (fields == nullptr) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return nullptr;
    }
    if (fields->Revision != SECURITY_DESCRIPTOR_REVISION) {
        SetLastError(ERROR_UNKNOWN_REVISION);
        return nullptr;
    }
    if (fields->Control & SE_SELF_RELATIVE) {
        SetLastError(ERROR_INVALID_SECURITY_DESCR);
        return nullptr;
    }
    return fields;
}

void SetFlag(SECURITY_DESCRIPTOR& fields, SECURITY_DESCRIPTOR_CONTROL flag, BOOL on) {
    fields.Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(on ? fields.Control | flag
                                                                 : fields.Control & ~flag);
}

// Sets the owner or the group, and whether it was defaulted.
BOOL SetIdentifier(PSECURITY_DESCRIPTOR descriptor, PSID SECURITY_DESCRIPTOR::*field,
                   SECURITY_DESCRIPTOR_CONTROL defaultedFlag, PSID sid, BOOL defaulted) {
    SECURITY_DESCRIPTOR* fields = Settable(descriptor);
    if (fields == nullptr) return FALSE;
    fields->*field = sid;
    SetFlag(*fields, defaultedFlag, defaulted);
    return TRUE;
}

}  // namespace

BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision) {
    if (SimulatedFailure(SecurityCall::kInitializeSecurityDescriptor)) return FALSE;
    if (revision != SECURITY_DESCRIPTOR_REVISION) return Fail(ERROR_UNKNOWN_REVISION);
    if (descriptor == nullptr) return Fail(ERROR_NOACCESS);
    // Exactly the structure: SECURITY_DESCRIPTOR_MIN_LENGTH bytes.
    auto* fields = static_cast<SECURITY_DESCRIPTOR*>(descriptor);
    *fields = SECURITY_DESCRIPTOR{};
    fields->Revision = SECURITY_DESCRIPTOR_REVISION;
    return TRUE;
}

BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl,
                               BOOL defaulted) {
    if (SimulatedFailure(SecurityCall::kSetSecurityDescriptorDacl)) return FALSE;
    SECURITY_DESCRIPTOR* fields = Settable(descriptor);
    if (fields == nullptr) return FALSE;
    // Taking the list away clears only its presence, as Windows does.
    SetFlag(*fields, SE_DACL_PRESENT, present);
    if (!present) return TRUE;
    fields->Dacl = dacl;
    SetFlag(*fields, SE_DACL_DEFAULTED, defaulted);
    return TRUE;
}

BOOL SetSecurityDescriptorGroup(PSECURITY_DESCRIPTOR descriptor, PSID group, BOOL defaulted) {
    if (SimulatedFailure(SecurityCall::kSetSecurityDescriptorGroup)) return FALSE;
    return SetIdentifier(descriptor, &SECURITY_DESCRIPTOR::Group, SE_GROUP_DEFAULTED, group,
                         defaulted);
}

BOOL SetSecurityDescriptorOwner(PSECURITY_DESCRIPTOR descriptor, PSID owner, BOOL defaulted) {
    if (SimulatedFailure(SecurityCall::kSetSecurityDescriptorOwner)) return FALSE;
    return SetIdentifier(descriptor, &SECURITY_DESCRIPTOR::Owner, SE_OWNER_DEFAULTED, owner,
                         defaulted);
}

BOOL IsValidSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor) {
    if (SimulatedFailure(SecurityCall::kIsValidSecurityDescriptor)) return FALSE;
    const DWORD error = Posix::DescriptorError(descriptor);
    return error == 0 ? TRUE : Fail(error);
}

}  // namespace Kestrow::Win32

// ---- The access check -------------------------------------------------------

namespace Kestrow::Win32 {

namespace {

constexpr ACCESS_MASK kGenericRights = GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL;

ACCESS_MASK MapGeneric(ACCESS_MASK mask, const GENERIC_MAPPING& mapping) {
    if (mask & GENERIC_READ) mask |= mapping.GenericRead;
    if (mask & GENERIC_WRITE) mask |= mapping.GenericWrite;
    if (mask & GENERIC_EXECUTE) mask |= mapping.GenericExecute;
    if (mask & GENERIC_ALL) mask |= mapping.GenericAll;
    return mask & ~kGenericRights;
}

}  // namespace

BOOL AccessCheck(PSECURITY_DESCRIPTOR descriptor, HANDLE tokenHandle, DWORD desiredAccess,
                 PGENERIC_MAPPING mapping, PPRIVILEGE_SET privileges, LPDWORD privilegesLength,
                 LPDWORD grantedAccess, LPBOOL accessStatus) {
    if (SimulatedFailure(SecurityCall::kAccessCheck)) {
        if (grantedAccess != nullptr) *grantedAccess = desiredAccess;
        if (accessStatus != nullptr) *accessStatus = TRUE;
        return FALSE;
    }
    const auto token = Posix::TokenOf(tokenHandle, TOKEN_QUERY);
    if (token == nullptr) return FALSE;
    if (!token->impersonation) return Fail(ERROR_NO_IMPERSONATION_TOKEN);
    if (token->level < SecurityIdentification) return Fail(ERROR_BAD_IMPERSONATION_LEVEL);
    // Windows reads every output before it looks at what is asked: a missing
    // one fails the call first, and a missing privilege set whatever length
    // it is given (which is then left as it is).
    if (mapping == nullptr || privileges == nullptr || privilegesLength == nullptr ||
        grantedAccess == nullptr || accessStatus == nullptr) {
        return Fail(ERROR_NOACCESS);
    }
    if (desiredAccess & kGenericRights) return Fail(ERROR_GENERIC_NOT_MAPPED);
    const auto* fields = static_cast<const SECURITY_DESCRIPTOR*>(descriptor);
    if (Posix::DescriptorError(descriptor) != 0 || fields->Owner == nullptr ||
        fields->Group == nullptr) {
        return Fail(ERROR_INVALID_SECURITY_DESCR);
    }
    if (*privilegesLength < sizeof(PRIVILEGE_SET)) {
        *privilegesLength = sizeof(PRIVILEGE_SET);
        return Fail(ERROR_INSUFFICIENT_BUFFER);
    }

    // What the token may do: the owner may read the descriptor and change its
    // list; an entry grants or denies the rights that no earlier entry has
    // decided. Without a list everything is granted.
    const bool maximum = desiredAccess & MAXIMUM_ALLOWED;
    const ACCESS_MASK wanted = desiredAccess & ~MAXIMUM_ALLOWED;
    ACCESS_MASK allowed = token->Holds(fields->Owner) ? READ_CONTROL | WRITE_DAC : 0;
    ACCESS_MASK denied = 0;
    const ACL* acl = (fields->Control & SE_DACL_PRESENT) ? fields->Dacl : nullptr;
    if (acl == nullptr) {
        allowed |= wanted | MapGeneric(GENERIC_ALL, *mapping);
    } else {
        const std::size_t end = EntriesEnd(*acl);
        if (end == 0) return Fail(ERROR_INVALID_ACL);
        const auto* bytes = reinterpret_cast<const BYTE*>(acl);
        for (std::size_t offset = sizeof(ACL); offset < end;) {
            ACE_HEADER header;
            std::memcpy(&header, bytes + offset, sizeof header);
            const BYTE* entry = bytes + offset;
            offset += header.AceSize;
            const bool allowing = header.AceType == ACCESS_ALLOWED_ACE_TYPE;
            if ((!allowing && header.AceType != ACCESS_DENIED_ACE_TYPE) ||
                (header.AceFlags & INHERIT_ONLY_ACE)) {
                continue;
            }
            // The identifier must lie inside the entry. It is copied out, as
            // the entry's bytes need not be aligned.
            constexpr std::size_t kSidOffset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
            if (header.AceSize < kSidOffset + 8) return Fail(ERROR_INVALID_ACL);
            Posix::SidBytes sid(entry + kSidOffset, entry + header.AceSize);
            if (!IsValidSid(sid.data()) || GetLengthSid(sid.data()) > sid.size()) {
                return Fail(ERROR_INVALID_ACL);
            }
            ACCESS_MASK mask;
            std::memcpy(&mask, entry + sizeof header, sizeof mask);
            mask = MapGeneric(mask, *mapping);
            if (allowing && token->Holds(sid.data())) allowed |= mask & ~denied;
            if (!allowing && token->HoldsForDenying(sid.data())) denied |= mask & ~allowed;
        }
    }
    // No entry grants the right to the system's audit list: that takes a
    // privilege, and the layer's tokens hold none.
    allowed &= ~ACCESS_SYSTEM_SECURITY;

    privileges->PrivilegeCount = 0;
    privileges->Control = 0;
    if (wanted & ACCESS_SYSTEM_SECURITY) {
        *grantedAccess = 0;
        *accessStatus = FALSE;
        SetLastError(ERROR_PRIVILEGE_NOT_HELD);
        return TRUE;
    }
    const bool granted = (allowed & wanted) == wanted && (maximum ? allowed != 0 : wanted != 0);
    *grantedAccess = granted ? (maximum ? allowed : wanted) : 0;
    *accessStatus = granted ? TRUE : FALSE;
    if (!granted) SetLastError(ERROR_ACCESS_DENIED);
    return TRUE;
}

}  // namespace Kestrow::Win32

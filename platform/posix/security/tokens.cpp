// Tokens made from the process's credentials, per-thread impersonation, and
// what a token tells about itself.
//
// A token is made each time one is opened, from the credentials as they are
// then: its user is the effective user id and its groups are Everyone, the
// effective and supplementary group ids, and the Administrators group where
// the credentials give it (see simulation.h for who carries it how). Unix ids
// take the identifiers S-1-22-1-uid and S-1-22-2-gid, as Samba names them.
#include <fcntl.h>
#include <grp.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/posix/security/tokens.h"
#include "platform/posix/system/handles.h"

namespace Kestrow::Simulation {

Security& SecurityService() {
    static Security security;
    return security;
}

void ResetSecurity() { SecurityService() = Security(); }

std::size_t OpenTokenHandles() { return Posix::CountObjects(Posix::HandleObject::Kind::kToken); }

}  // namespace Kestrow::Simulation

namespace Kestrow::Posix {

using Simulation::Administrators;
using Simulation::IntegrityLabel;

namespace {

constexpr SID_IDENTIFIER_AUTHORITY kUnixAuthority = {{0, 0, 0, 0, 0, 22}};
constexpr DWORD kUnixUserRid = 1;
constexpr DWORD kUnixGroupRid = 2;
constexpr DWORD kEnabledGroup = SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED;

// The groups whose members may become root, by the names that Debian, Ubuntu,
// Fedora and the BSDs give them.
constexpr const char* kAdministratorGroups[] = {"sudo", "wheel", "admin"};

// The effective group id and the supplementary ones.
std::vector<gid_t> ProcessGroups() {
    std::vector<gid_t> groups;
    for (;;) {
        const int count = getgroups(0, nullptr);
        if (count < 0) {
            groups.clear();
            break;
        }
        groups.resize(static_cast<std::size_t>(count));
        const int got = getgroups(count, groups.data());
        if (got >= 0) {
            groups.resize(static_cast<std::size_t>(got));
            break;
        }
        if (errno != EINVAL) {  // EINVAL: the groups grew meanwhile; ask again
            groups.clear();
            break;
        }
    }
    const gid_t effective = getegid();
    if (std::find(groups.begin(), groups.end(), effective) == groups.end()) {
        groups.insert(groups.begin(), effective);
    }
    return groups;
}

std::optional<gid_t> GroupNamed(const char* name) {
    std::vector<char> buffer(16384);
    group entry;
    group* found = nullptr;
    int error;
    while ((error = getgrnam_r(name, &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 24)) {
        buffer.resize(buffer.size() * 2);
    }
    if (error != 0 || found == nullptr) return std::nullopt;
    return found->gr_gid;
}

// Whether the process is in the machine's own user namespace, where every
// user id is itself: its uid map is the one line "0 0 4294967295". Root of a
// namespace that a user made (unshare -r) has root's id but none of its
// rights over the machine. Without the map to read, the answer is no.
bool InMachineUserNamespace() {
    const int fd = open("/proc/self/uid_map", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char map[128];
    const ssize_t got = read(fd, map, sizeof map - 1);
    close(fd);
    if (got <= 0) return false;
    map[got] = '\0';
    unsigned long inside = 1, outside = 1, count = 0;
    int end = 0;
    return std::sscanf(map, " %lu %lu %lu %n", &inside, &outside, &count, &end) == 3 &&
           map[end] == '\0' && inside == 0 && outside == 0 && count == 4294967295UL;
}

// Whether the user is root with rights over the whole machine.
bool MachineRoot(uid_t user) { return user == 0 && InMachineUserNamespace(); }

Administrators MembershipOf(bool machineRoot, const std::vector<gid_t>& groups) {
    if (machineRoot) return Administrators::kEnabled;
    for (const char* name : kAdministratorGroups) {
        const auto id = GroupNamed(name);
        if (id && std::find(groups.begin(), groups.end(), *id) != groups.end()) {
            return Administrators::kDenyOnly;
        }
    }
    return Administrators::kAbsent;
}

DWORD LabelRid(IntegrityLabel label) {
    switch (label) {
        case IntegrityLabel::kUntrusted:
            return SECURITY_MANDATORY_UNTRUSTED_RID;
        case IntegrityLabel::kLow:
            return SECURITY_MANDATORY_LOW_RID;
        case IntegrityLabel::kHigh:
            return SECURITY_MANDATORY_HIGH_RID;
        case IntegrityLabel::kSystem:
            return SECURITY_MANDATORY_SYSTEM_RID;
        case IntegrityLabel::kMedium:
        case IntegrityLabel::kNone:
            break;
    }
    return SECURITY_MANDATORY_MEDIUM_RID;
}

// The process's primary token, from its credentials as they are now.
std::shared_ptr<Token> ProcessToken() {
    const auto& simulated = Simulation::SecurityService();
    const uid_t user = geteuid();
    const std::vector<gid_t> groups = ProcessGroups();

    auto token = std::make_shared<Token>();
    token->user = MakeSid(kUnixAuthority, {kUnixUserRid, static_cast<DWORD>(user)});
    token->groups.push_back(
        {MakeSid(SECURITY_WORLD_SID_AUTHORITY, {SECURITY_WORLD_RID}), kEnabledGroup});
    for (const gid_t group : groups) {
        token->groups.push_back(
            {MakeSid(kUnixAuthority, {kUnixGroupRid, static_cast<DWORD>(group)}), kEnabledGroup});
    }
    const SidBytes administrators =
        MakeSid(SECURITY_NT_AUTHORITY, {SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS});
    const bool machineRoot = MachineRoot(user);
    switch (simulated.administrators.value_or(MembershipOf(machineRoot, groups))) {
        case Administrators::kEnabled:
            token->groups.push_back({administrators, kEnabledGroup | SE_GROUP_OWNER});
            break;
        case Administrators::kDenyOnly:
            token->groups.push_back({administrators, SE_GROUP_USE_FOR_DENY_ONLY});
            break;
        case Administrators::kAbsent:
            break;
    }
    const IntegrityLabel label =
        simulated.label.value_or(machineRoot ? IntegrityLabel::kHigh : IntegrityLabel::kMedium);
    if (label != IntegrityLabel::kNone) {
        token->label = MakeSid(SECURITY_MANDATORY_LABEL_AUTHORITY, {LabelRid(label)});
    }
    return token;
}

// The calling thread's impersonation token; null while it does not
// impersonate.
thread_local std::shared_ptr<const Token> impersonation;

HANDLE TokenHandle(std::shared_ptr<const Token> token, DWORD access) {
    // Generic rights stand for the token's own.
    if (access & MAXIMUM_ALLOWED) access |= TOKEN_ALL_ACCESS;
    if (access & GENERIC_READ) access |= TOKEN_READ;
    if (access & GENERIC_WRITE) access |= TOKEN_WRITE;
    if (access & GENERIC_EXECUTE) access |= TOKEN_EXECUTE;
    if (access & GENERIC_ALL) access |= TOKEN_ALL_ACCESS;
    HandleObject object{HandleObject::Kind::kToken};
    object.token = std::move(token);
    object.access =
        access & ~(GENERIC_READ | GENERIC_WRITE | GENERIC_EXECUTE | GENERIC_ALL | MAXIMUM_ALLOWED);
    return MakeHandle(object);
}

BOOL Fail(DWORD error) {
    SetLastError(error);
    return FALSE;
}

}  // namespace

bool Token::Holds(const void* sid) const {
    if (SameSid(sid, user.data())) return true;
    return std::any_of(groups.begin(), groups.end(), [&](const TokenGroup& group) {
        return (group.attributes & SE_GROUP_ENABLED) &&
               !(group.attributes & SE_GROUP_USE_FOR_DENY_ONLY) && SameSid(sid, group.sid.data());
    });
}

bool Token::HoldsForDenying(const void* sid) const {
    if (Holds(sid)) return true;
    return std::any_of(groups.begin(), groups.end(), [&](const TokenGroup& group) {
        return (group.attributes & SE_GROUP_USE_FOR_DENY_ONLY) && SameSid(sid, group.sid.data());
    });
}

std::shared_ptr<const Token> TokenOf(HANDLE handle, DWORD access) {
    const auto object = Object(handle);
    if (object == nullptr || object->kind != HandleObject::Kind::kToken) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if ((object->access & access) != access) {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    }
    return object->token;
}

}  // namespace Kestrow::Posix

namespace Kestrow::Win32 {

using Posix::SimulatedFailure;
using Posix::Token;
using Simulation::SecurityCall;

HANDLE GetCurrentThread() {
    // The pseudo-handle that Windows gives: it always means the calling thread.
    return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(-2));
}

BOOL ImpersonateSelf(SECURITY_IMPERSONATION_LEVEL level) {
    if (SimulatedFailure(SecurityCall::kImpersonateSelf)) return FALSE;
    if (level < SecurityAnonymous || level > SecurityDelegation) {
        return Posix::Fail(ERROR_BAD_IMPERSONATION_LEVEL);
    }
    auto token = Posix::ProcessToken();
    token->impersonation = true;
    token->level = level;
    Posix::impersonation = std::move(token);
    return TRUE;
}

BOOL RevertToSelf() {
    Posix::impersonation.reset();
    return TRUE;
}

BOOL OpenThreadToken(HANDLE thread, DWORD access, BOOL, PHANDLE token) {
    if (token == nullptr) return Posix::Fail(ERROR_NOACCESS);
    *token = nullptr;
    if (SimulatedFailure(SecurityCall::kOpenThreadToken)) return FALSE;
    if (thread != GetCurrentThread()) return Posix::Fail(ERROR_INVALID_HANDLE);
    if (Posix::impersonation == nullptr) return Posix::Fail(ERROR_NO_TOKEN);
    if (Posix::impersonation->level == SecurityAnonymous) {
        return Posix::Fail(ERROR_CANT_OPEN_ANONYMOUS);
    }
    *token = Posix::TokenHandle(Posix::impersonation, access);
    return TRUE;
}

BOOL OpenProcessToken(HANDLE process, DWORD access, PHANDLE token) {
    if (token == nullptr) return Posix::Fail(ERROR_NOACCESS);
    *token = nullptr;
    if (SimulatedFailure(SecurityCall::kOpenProcessToken)) return FALSE;
    if (process != GetCurrentProcess()) return Posix::Fail(ERROR_INVALID_HANDLE);
    *token = Posix::TokenHandle(Posix::ProcessToken(), access);
    return TRUE;
}

BOOL GetTokenInformation(HANDLE handle, TOKEN_INFORMATION_CLASS type, LPVOID information,
                         DWORD length, PDWORD returnLength) {
    if (SimulatedFailure(SecurityCall::kGetTokenInformation)) return FALSE;
    const auto token = Posix::TokenOf(handle, TOKEN_QUERY);
    if (token == nullptr) return FALSE;

    // A header, then one record for each identifier, then the identifiers.
    std::size_t header = 0;
    std::vector<std::pair<const Posix::SidBytes*, DWORD>> records;
    switch (type) {
        case TokenIntegrityLevel:
            if (!token->label) return Posix::Fail(ERROR_INVALID_PARAMETER);
            records.emplace_back(&*token->label, SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED);
            break;
        case TokenGroups:
            header = offsetof(TOKEN_GROUPS, Groups);
            for (const auto& group : token->groups)
                records.emplace_back(&group.sid, group.attributes);
            break;
        default:
            return Posix::Fail(ERROR_INVALID_PARAMETER);
    }
    std::size_t needed = header + records.size() * sizeof(SID_AND_ATTRIBUTES);
    for (const auto& record : records) needed += record.first->size();
    if (returnLength != nullptr) *returnLength = static_cast<DWORD>(needed);
    if (length < needed) return Posix::Fail(ERROR_INSUFFICIENT_BUFFER);
    if (information == nullptr) return Posix::Fail(ERROR_NOACCESS);

    // The caller's buffer need not be aligned: every field is copied.
    auto* out = static_cast<BYTE*>(information);
    if (type == TokenGroups) {
        const DWORD count = static_cast<DWORD>(records.size());
        std::memcpy(out, &count, sizeof count);
    }
    BYTE* record = out + header;
    BYTE* sid = record + records.size() * sizeof(SID_AND_ATTRIBUTES);
    for (const auto& [bytes, attributes] : records) {
        std::memcpy(sid, bytes->data(), bytes->size());
        const SID_AND_ATTRIBUTES entry = {sid, attributes};
        std::memcpy(record, &entry, sizeof entry);
        record += sizeof entry;
        sid += bytes->size();
    }
    return TRUE;
}

BOOL CheckTokenMembership(HANDLE handle, PSID sid, PBOOL isMember) {
    // Windows answers no before it looks at the token: a caller that reads
    // the answer of a failed call reads no membership.
    if (isMember != nullptr) *isMember = FALSE;
    std::shared_ptr<const Token> token;
    if (handle == nullptr) {
        token = Posix::impersonation ? Posix::impersonation : Posix::ProcessToken();
    } else {
        token = Posix::TokenOf(handle, TOKEN_QUERY);
        if (token == nullptr) return FALSE;
        if (!token->impersonation) return Posix::Fail(ERROR_NO_IMPERSONATION_TOKEN);
    }
    if (!IsValidSid(sid)) return Posix::Fail(ERROR_INVALID_SID);
    if (isMember == nullptr) return Posix::Fail(ERROR_NOACCESS);
    *isMember = token->Holds(sid) ? TRUE : FALSE;
    return TRUE;
}

}  // namespace Kestrow::Win32

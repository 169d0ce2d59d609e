// The administrator-group check on Linux: over tokens that the simulation
// sets, over the real credentials of other users (when the tests run as root),
// and through each of its calls failing; and what the POSIX layer's tokens and
// access check answer where Wine cannot be compared with.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <kestrow/ManagedLocale.h>
#include "platform/platform.h"
#include "platform/posix/simulation.h"
#include "security/security.h"

namespace Kestrow {
namespace {

using Simulation::Administrators;
using Simulation::IntegrityLabel;
using Simulation::SecurityCall;

constexpr DWORD kNone = 0xFFFFFFFF;  // no such group, or no label

PSID NewSid(SID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD rid0, DWORD rid1 = 0) {
    PSID sid = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&authority, count, rid0, rid1, 0, 0, 0, 0, 0, 0, &sid));
    return sid;
}

PSID NewAdministrators() {
    return NewSid(SECURITY_NT_AUTHORITY, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS);
}

bool ThreadImpersonates() {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) return false;
    CloseHandle(token);
    return true;
}

// What the check answers, and what the process's token says of itself.
struct Seen {
    int worker;
    bool facade;
    BOOL administratorsHeld;         // CheckTokenMembership
    DWORD administratorsAttributes;  // in the token's groups, or kNone
    DWORD labelRid;                  // or kNone when the label cannot be read
    bool impersonatingAfter;
};

Seen Observe() {
    Seen seen{};
    seen.worker = Locale::IsUserInAdminGroup();
    seen.impersonatingAfter = ThreadImpersonates();
    seen.facade = ManagedLocale().IsUserInAdminGroup();

    PSID administrators = NewAdministrators();
    CheckTokenMembership(nullptr, administrators, &seen.administratorsHeld);
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    std::vector<void*> buffer(1024);
    const DWORD size = static_cast<DWORD>(buffer.size() * sizeof(void*));
    DWORD needed = 0;
    seen.administratorsAttributes = kNone;
    if (GetTokenInformation(token, TokenGroups, buffer.data(), size, &needed)) {
        const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
        for (DWORD i = 0; i < groups->GroupCount; ++i) {
            if (std::memcmp(groups->Groups[i].Sid, administrators, GetLengthSid(administrators)) ==
                0) {
                seen.administratorsAttributes = groups->Groups[i].Attributes;
            }
        }
    }
    seen.labelRid = kNone;
    if (GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), size, &needed)) {
        const auto* label = static_cast<const SID*>(
            reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid);
        seen.labelRid = label->SubAuthority[0];
    }
    CloseHandle(token);
    FreeSid(administrators);
    return seen;
}

class AdministratorCheckOnPosix : public ::testing::Test {
protected:
    void SetUp() override {
        Simulation::ResetSecurity();
        Simulation::ResetLocalAlloc();
        openTokens_ = Simulation::OpenTokenHandles();
    }
    void TearDown() override {
        Simulation::ResetSecurity();
        Simulation::ResetLocalAlloc();
    }

    // The worker's answer; afterwards the thread must not impersonate and no
    // token handle may be left open.
    int Check(const char* name) {
        const int result = Locale::IsUserInAdminGroup();
        Simulation::SecurityService().failures.clear();
        Simulation::ResetLocalAlloc();
        EXPECT_FALSE(ThreadImpersonates()) << name;
        EXPECT_EQ(Simulation::OpenTokenHandles(), openTokens_) << name;
        return result;
    }

    void Simulate(Administrators administrators, IntegrityLabel label) {
        Simulation::SecurityService().administrators = administrators;
        Simulation::SecurityService().label = label;
    }

private:
    std::size_t openTokens_ = 0;
};

TEST_F(AdministratorCheckOnPosix, IsTrueOnlyForTheGroupEnabledAtHighOrMediumLabel) {
    struct Case {
        Administrators administrators;
        IntegrityLabel label;
        int expected;
        DWORD attributes;  // of the group in the token
    };
    constexpr DWORD kEnabled =
        SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER;
    const Case cases[] = {
        {Administrators::kEnabled, IntegrityLabel::kHigh, 1, kEnabled},
        {Administrators::kEnabled, IntegrityLabel::kMedium, 1, kEnabled},
        {Administrators::kEnabled, IntegrityLabel::kSystem, 0, kEnabled},
        {Administrators::kEnabled, IntegrityLabel::kLow, 0, kEnabled},
        {Administrators::kEnabled, IntegrityLabel::kUntrusted, 0, kEnabled},
        {Administrators::kEnabled, IntegrityLabel::kNone, 0, kEnabled},
        {Administrators::kDenyOnly, IntegrityLabel::kMedium, 0, SE_GROUP_USE_FOR_DENY_ONLY},
        {Administrators::kDenyOnly, IntegrityLabel::kHigh, 0, SE_GROUP_USE_FOR_DENY_ONLY},
        {Administrators::kDenyOnly, IntegrityLabel::kNone, 0, SE_GROUP_USE_FOR_DENY_ONLY},
        {Administrators::kAbsent, IntegrityLabel::kHigh, 0, kNone},
        {Administrators::kAbsent, IntegrityLabel::kMedium, 0, kNone},
        {Administrators::kAbsent, IntegrityLabel::kSystem, 0, kNone},
        {Administrators::kAbsent, IntegrityLabel::kNone, 0, kNone},
    };
    for (const Case& c : cases) {
        const std::string name = "administrators " +
                                 std::to_string(static_cast<int>(c.administrators)) + ", label " +
                                 std::to_string(static_cast<int>(c.label));
        Simulate(c.administrators, c.label);
        EXPECT_EQ(Check(name.c_str()), c.expected) << name;
        const Seen seen = Observe();
        EXPECT_EQ(seen.facade, c.expected == 1) << name;
        EXPECT_EQ(seen.administratorsAttributes, c.attributes) << name;
        EXPECT_EQ(seen.administratorsHeld, c.administrators == Administrators::kEnabled) << name;
    }
}

TEST_F(AdministratorCheckOnPosix, EachFailingCallMakesItFalseAndReleasesWhatItGot) {
    struct Case {
        const char* name;
        std::map<SecurityCall, DWORD> failures;
    };
    const Case cases[] = {
        // Without impersonation the process's token stands in, which the
        // access check refuses: it is no impersonation token.
        {"impersonation", {{SecurityCall::kImpersonateSelf, ERROR_NOT_ENOUGH_MEMORY}}},
        {"thread token, no token", {{SecurityCall::kOpenThreadToken, ERROR_NO_TOKEN}}},
        {"thread token, no token, and no process token",
         {{SecurityCall::kOpenThreadToken, ERROR_NO_TOKEN},
          {SecurityCall::kOpenProcessToken, ERROR_ACCESS_DENIED}}},
        {"thread token, denied", {{SecurityCall::kOpenThreadToken, ERROR_ACCESS_DENIED}}},
        {"identifier", {{SecurityCall::kAllocateAndInitializeSid, ERROR_NOT_ENOUGH_MEMORY}}},
        {"descriptor", {{SecurityCall::kInitializeSecurityDescriptor, ERROR_UNKNOWN_REVISION}}},
        {"list", {{SecurityCall::kInitializeAcl, ERROR_INVALID_PARAMETER}}},
        {"entry", {{SecurityCall::kAddAccessAllowedAce, ERROR_ALLOTTED_SPACE_EXCEEDED}}},
        {"list of the descriptor",
         {{SecurityCall::kSetSecurityDescriptorDacl, ERROR_INVALID_SECURITY_DESCR}}},
        // The check goes on, and the access check refuses a descriptor
        // without a group or an owner.
        {"group of the descriptor",
         {{SecurityCall::kSetSecurityDescriptorGroup, ERROR_INVALID_SECURITY_DESCR}}},
        {"owner of the descriptor",
         {{SecurityCall::kSetSecurityDescriptorOwner, ERROR_INVALID_SECURITY_DESCR}}},
        {"validity", {{SecurityCall::kIsValidSecurityDescriptor, ERROR_INVALID_SECURITY_DESCR}}},
        // A failing access check still reports read granted.
        {"access check", {{SecurityCall::kAccessCheck, ERROR_NOT_ENOUGH_MEMORY}}},
        {"process token for the label", {{SecurityCall::kOpenProcessToken, ERROR_ACCESS_DENIED}}},
        {"label", {{SecurityCall::kGetTokenInformation, ERROR_INVALID_PARAMETER}}},
    };
    Simulate(Administrators::kEnabled, IntegrityLabel::kHigh);
    ASSERT_EQ(Check("no failure"), 1);
    for (const Case& c : cases) {
        Simulation::SecurityService().failures = c.failures;
        EXPECT_EQ(Check(c.name), 0) << c.name;
    }
}

TEST_F(AdministratorCheckOnPosix, EachRefusedBlockMakesItFalse) {
    Simulate(Administrators::kEnabled, IntegrityLabel::kMedium);
    // The descriptor, the list, and the label buffer.
    for (unsigned skip : {0u, 1u, 2u}) {
        Simulation::RefuseLocalAlloc(skip);
        const std::string name = "block " + std::to_string(skip) + " refused";
        EXPECT_EQ(Check(name.c_str()), 0) << name;
    }
    Simulation::RefuseLocalAlloc(3);
    EXPECT_EQ(Check("a fourth block refused"), 1);
}

// ---- Real identities --------------------------------------------------------

struct Identity {
    const char* name;
    uid_t realUser, effectiveUser;
    gid_t group;
    std::vector<gid_t> supplementary;
    // Then root of a new user namespace, made as unshare -r makes it: the
    // user's id, and nothing else, mapped to 0.
    bool rootOfOwnUserNamespace = false;
};

bool WriteProcFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return written;
}

bool BecomeRootOfNewUserNamespace() {
    const uid_t user = geteuid();
    const gid_t group = getegid();
    // Credentials taken from root make the process undumpable, and its own
    // maps root's to write.
    prctl(PR_SET_DUMPABLE, 1);
    return unshare(CLONE_NEWUSER) == 0 && WriteProcFile("/proc/self/setgroups", "deny") &&
           WriteProcFile("/proc/self/uid_map", "0 " + std::to_string(user) + " 1") &&
           WriteProcFile("/proc/self/gid_map", "0 " + std::to_string(group) + " 1") &&
           geteuid() == 0;
}

// What a child process that has taken the identity sees; null: the test's
// own identity.
std::optional<Seen> SeenAs(const Identity* identity, bool rootOfOwnUserNamespace = false) {
    int fds[2];
    if (pipe(fds) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        close(fds[0]);
        if (identity != nullptr &&
            (setgroups(identity->supplementary.size(), identity->supplementary.data()) != 0 ||
             setresgid(identity->group, identity->group, identity->group) != 0 ||
             setresuid(identity->realUser, identity->effectiveUser, identity->effectiveUser) !=
                 0)) {
            _exit(3);
        }
        if (rootOfOwnUserNamespace && !BecomeRootOfNewUserNamespace()) _exit(5);
        const Seen seen = Observe();
        const bool written = write(fds[1], &seen, sizeof seen) == sizeof seen;
        _exit(written ? 0 : 4);
    }
    close(fds[1]);
    Seen seen{};
    std::size_t got = 0;
    while (got < sizeof seen) {
        const ssize_t part = read(fds[0], reinterpret_cast<char*>(&seen) + got, sizeof seen - got);
        if (part <= 0) break;
        got += static_cast<std::size_t>(part);
    }
    close(fds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || got != sizeof seen) return std::nullopt;
    return seen;
}

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

struct IdentityCase {
    Identity identity;
    int expected;
    DWORD attributes;
    DWORD labelRid;
};

void ExpectSeen(const IdentityCase& c) {
    const auto seen = SeenAs(&c.identity, c.identity.rootOfOwnUserNamespace);
    ASSERT_TRUE(seen) << c.identity.name << ": the child failed";
    EXPECT_EQ(seen->worker, c.expected) << c.identity.name;
    EXPECT_EQ(seen->facade, c.expected == 1) << c.identity.name;
    EXPECT_EQ(seen->administratorsAttributes, c.attributes) << c.identity.name;
    EXPECT_EQ(seen->administratorsHeld, c.expected) << c.identity.name;
    EXPECT_EQ(seen->labelRid, c.labelRid) << c.identity.name;
    EXPECT_FALSE(seen->impersonatingAfter) << c.identity.name;
}

constexpr DWORD kEnabledOwner =
    SE_GROUP_MANDATORY | SE_GROUP_ENABLED_BY_DEFAULT | SE_GROUP_ENABLED | SE_GROUP_OWNER;

TEST(AdministratorCheckWithRealIdentities, RootIsAnAdministratorAtHighAndNobodyElseIs) {
    if (geteuid() != 0) GTEST_SKIP() << "taking other identities needs root";
    const IdentityCase cases[] = {
        {{"root without groups", 0, 0, 0, {}}, 1, kEnabledOwner, SECURITY_MANDATORY_HIGH_RID},
        {{"effective root with a real user of nobody", kNobody, 0, kNoGroup, {}},
         1,
         kEnabledOwner,
         SECURITY_MANDATORY_HIGH_RID},
        {{"nobody", kNobody, kNobody, kNoGroup, {}}, 0, kNone, SECURITY_MANDATORY_MEDIUM_RID},
        {{"nobody with root's group", kNobody, kNobody, 0, {0}},
         0,
         kNone,
         SECURITY_MANDATORY_MEDIUM_RID},
    };
    for (const IdentityCase& c : cases) ExpectSeen(c);
}

TEST(AdministratorCheckWithRealIdentities, AMemberOfTheAdministratorsGroupIsFilteredUntilRoot) {
    if (geteuid() != 0) GTEST_SKIP() << "taking other identities needs root";
    std::optional<gid_t> administrators;
    for (const char* name : {"sudo", "wheel", "admin"}) {
        if (const group* entry = getgrnam(name)) {
            administrators = entry->gr_gid;
            break;
        }
    }
    if (!administrators) GTEST_SKIP() << "this machine has no sudo, wheel or admin group";
    const gid_t admin = *administrators;
    const IdentityCase cases[] = {
        {{"nobody in the group", kNobody, kNobody, kNoGroup, {kNoGroup, admin}},
         0,
         SE_GROUP_USE_FOR_DENY_ONLY,
         SECURITY_MANDATORY_MEDIUM_RID},
        {{"nobody with the group as its own", kNobody, kNobody, admin, {}},
         0,
         SE_GROUP_USE_FOR_DENY_ONLY,
         SECURITY_MANDATORY_MEDIUM_RID},
        {{"root in the group", 0, 0, 0, {admin}}, 1, kEnabledOwner, SECURITY_MANDATORY_HIGH_RID},
    };
    for (const IdentityCase& c : cases) ExpectSeen(c);
}

// Whether this kernel lets the test's user make a user namespace.
bool UserNamespacesWork() {
    const pid_t child = fork();
    if (child == 0) _exit(BecomeRootOfNewUserNamespace() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) &&
           WEXITSTATUS(status) == 0;
}

TEST(AdministratorCheckWithRealIdentities, RootOfAUserNamespaceOfOnesOwnIsNoAdministrator) {
    if (!UserNamespacesWork()) GTEST_SKIP() << "this kernel refuses a user namespace (unshare -r)";
    const auto seen = SeenAs(nullptr, true);
    ASSERT_TRUE(seen) << "the child failed";
    EXPECT_EQ(seen->worker, 0);
    EXPECT_FALSE(seen->facade);
    EXPECT_EQ(seen->administratorsAttributes, kNone);
    EXPECT_FALSE(seen->administratorsHeld);
    EXPECT_EQ(seen->labelRid, static_cast<DWORD>(SECURITY_MANDATORY_MEDIUM_RID));
    if (geteuid() != 0) return;
    // Nor is another user, made root of a namespace of its own by root.
    ExpectSeen({{"nobody as root of its own namespace", kNobody, kNobody, kNoGroup, {}, true},
                0,
                kNone,
                SECURITY_MANDATORY_MEDIUM_RID});
}

// ---- The layer's tokens and access check --------------------------------------

class TokensOnPosix : public ::testing::Test {
protected:
    void SetUp() override { Simulation::ResetSecurity(); }
    void TearDown() override { Simulation::ResetSecurity(); }
};

// The access check of one descriptor, whose owner and group nobody holds,
// for read (1) with read mapped to 1 and all to 3.
BOOL ReadGranted(PACL acl) {
    PSID nobody = NewSid(SECURITY_NT_AUTHORITY, 2, 21, 1001);
    SECURITY_DESCRIPTOR descriptor;
    InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
    SetSecurityDescriptorOwner(&descriptor, nobody, FALSE);
    SetSecurityDescriptorGroup(&descriptor, nobody, FALSE);
    EXPECT_TRUE(ImpersonateSelf(SecurityImpersonation));
    HANDLE token = nullptr;
    EXPECT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    GENERIC_MAPPING mapping = {1, 2, 0, 3};
    PRIVILEGE_SET privileges;
    DWORD privilegesLength = sizeof privileges;
    DWORD granted = 0;
    BOOL status = FALSE;
    EXPECT_TRUE(AccessCheck(&descriptor, token, 1, &mapping, &privileges, &privilegesLength,
                            &granted, &status))
        << GetLastError();
    CloseHandle(token);
    RevertToSelf();
    FreeSid(nobody);
    return status;
}

TEST_F(TokensOnPosix, AGroupForDenyOnlyNeverGrantsButDenies) {
    PSID administrators = NewAdministrators();
    PSID everyone = NewSid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
    alignas(DWORD) BYTE grant[64], denyFirst[64];
    const auto list = [](BYTE* bytes) { return reinterpret_cast<PACL>(bytes); };
    InitializeAcl(list(grant), sizeof grant, ACL_REVISION);
    AddAccessAllowedAce(list(grant), ACL_REVISION, 3, administrators);
    InitializeAcl(list(denyFirst), sizeof denyFirst, ACL_REVISION);
    AddAccessDeniedAce(list(denyFirst), ACL_REVISION, 1, administrators);
    AddAccessAllowedAce(list(denyFirst), ACL_REVISION, 3, everyone);

    struct Case {
        Administrators administrators;
        BOOL grantRead, denyFirstRead;
    };
    const Case cases[] = {
        {Administrators::kEnabled, TRUE, FALSE},
        {Administrators::kDenyOnly, FALSE, FALSE},
        {Administrators::kAbsent, FALSE, TRUE},
    };
    for (const Case& c : cases) {
        Simulation::SecurityService().administrators = c.administrators;
        EXPECT_EQ(ReadGranted(list(grant)), c.grantRead) << static_cast<int>(c.administrators);
        EXPECT_EQ(ReadGranted(list(denyFirst)), c.denyFirstRead)
            << static_cast<int>(c.administrators);
    }
    FreeSid(everyone);
    FreeSid(administrators);
}

TEST_F(TokensOnPosix, TheLabelIsTheSimulatedOneOrNone) {
    const std::pair<IntegrityLabel, WELL_KNOWN_SID_TYPE> cases[] = {
        {IntegrityLabel::kUntrusted, WinUntrustedLabelSid},
        {IntegrityLabel::kLow, WinLowLabelSid},
        {IntegrityLabel::kMedium, WinMediumLabelSid},
        {IntegrityLabel::kHigh, WinHighLabelSid},
        {IntegrityLabel::kSystem, WinSystemLabelSid},
    };
    alignas(void*) BYTE buffer[76];
    for (const auto& [label, type] : cases) {
        Simulation::SecurityService().label = label;
        HANDLE token = nullptr;
        ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
        DWORD written = 0;
        ASSERT_TRUE(
            GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &written));
        const auto* record = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer);
        EXPECT_EQ(written, sizeof(TOKEN_MANDATORY_LABEL) + 12);
        EXPECT_EQ(record->Label.Attributes, SE_GROUP_INTEGRITY | SE_GROUP_INTEGRITY_ENABLED);
        EXPECT_TRUE(IsWellKnownSid(record->Label.Sid, type)) << static_cast<int>(type);
        CloseHandle(token);
    }

    Simulation::SecurityService().label = IntegrityLabel::kNone;
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD written = 0;
    SetLastError(0);
    EXPECT_FALSE(GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &written));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    CloseHandle(token);
}

TEST_F(TokensOnPosix, AskingWhatATokenHoldsNeedsAnOpenTokenWithQueryAccess) {
    alignas(void*) BYTE buffer[128];
    DWORD written = 0;
    const auto askLabel = [&](HANDLE token) {
        SetLastError(0);
        return GetTokenInformation(token, TokenIntegrityLevel, buffer, sizeof buffer, &written);
    };

    HANDLE token = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_ASSIGN_PRIMARY, &token));
    EXPECT_FALSE(askLabel(token));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    CloseHandle(token);

    // Generic read stands for the token's read access, which includes query.
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), GENERIC_READ, &token));
    EXPECT_TRUE(askLabel(token));
    CloseHandle(token);
    EXPECT_FALSE(askLabel(token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

    // A handle of another kind is no token.
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    EXPECT_FALSE(askLabel(readEnd));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    CloseHandle(readEnd);
    CloseHandle(writeEnd);

    // Only this process's token opens.
    SetLastError(0);
    EXPECT_FALSE(OpenProcessToken(reinterpret_cast<HANDLE>(4096), TOKEN_QUERY, &token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
}

TEST_F(TokensOnPosix, ADescriptorNamingAnInvalidIdentifierOrListIsInvalid) {
    BYTE badSid[12] = {2, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    alignas(DWORD) BYTE badList[8] = {9, 0, 8, 0, 0, 0, 0, 0};
    PSID everyone = NewSid(SECURITY_WORLD_SID_AUTHORITY, 1, SECURITY_WORLD_RID);
    for (int part = 0; part < 3; ++part) {
        SECURITY_DESCRIPTOR descriptor;
        InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
        SetSecurityDescriptorOwner(&descriptor, part == 0 ? badSid : everyone, FALSE);
        SetSecurityDescriptorGroup(&descriptor, part == 1 ? badSid : everyone, FALSE);
        if (part == 2)
            SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(badList), FALSE);
        SetLastError(0);
        EXPECT_FALSE(IsValidSecurityDescriptor(&descriptor)) << part;
        EXPECT_EQ(GetLastError(), ERROR_INVALID_SECURITY_DESCR) << part;
    }
    FreeSid(everyone);
}

}  // namespace
}  // namespace Kestrow

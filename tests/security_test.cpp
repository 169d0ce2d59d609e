// The administrator-group check against what the platform itself reports
// about the process's token, on both builds.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include <kestrow/ManagedLocale.h>
#include "platform/platform.h"
#include "security/security.h"
#include "tests/support/threads.h"

namespace Kestrow {
namespace {

// Whether the calling thread impersonates: whether it has a token to open.
bool ThreadImpersonates() {
    HANDLE token = nullptr;
    if (OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) {
        CloseHandle(token);
        return true;
    }
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);
    return false;
}

// What the platform says of the process: Administrators among the token's
// enabled groups, and its label High or Medium.
struct PlatformReport {
    bool administratorsEnabled = false;
    bool labelReadable = false;
    bool highOrMedium = false;
};

PlatformReport ReportOfThePlatform() {
    PlatformReport report;
    SID_IDENTIFIER_AUTHORITY ntAuthority = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    EXPECT_TRUE(AllocateAndInitializeSid(&ntAuthority, 2, SECURITY_BUILTIN_DOMAIN_RID,
                                         DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                         &administrators));
    BOOL member = FALSE;
    EXPECT_TRUE(CheckTokenMembership(nullptr, administrators, &member)) << GetLastError();
    report.administratorsEnabled = member != FALSE;
    FreeSid(administrators);

    HANDLE token = nullptr;
    EXPECT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token));
    DWORD needed = 0;
    GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &needed);
    std::vector<void*> buffer(needed / sizeof(void*) + 1);
    if (needed > 0 &&
        GetTokenInformation(token, TokenIntegrityLevel, buffer.data(), needed, &needed)) {
        report.labelReadable = true;
        const PSID label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data())->Label.Sid;
        report.highOrMedium =
            IsWellKnownSid(label, WinHighLabelSid) || IsWellKnownSid(label, WinMediumLabelSid);
    }
    CloseHandle(token);
    return report;
}

TEST(AdministratorCheck, AgreesWithThePlatformsOwnReportOfTheToken) {
    const PlatformReport report = ReportOfThePlatform();
    const int result = Locale::IsUserInAdminGroup();
    EXPECT_EQ(result, report.administratorsEnabled && report.highOrMedium ? 1 : 0)
        << "Administrators enabled: " << report.administratorsEnabled
        << ", label readable: " << report.labelReadable
        << ", High or Medium: " << report.highOrMedium;
    EXPECT_EQ(ManagedLocale().IsUserInAdminGroup(), result == 1);
    std::printf("the platform's token: Administrators %s, label %s; the check answers %d\n",
                report.administratorsEnabled ? "enabled" : "not enabled",
                !report.labelReadable ? "unreadable"
                : report.highOrMedium ? "High or Medium"
                                      : "neither High nor Medium",
                result);
}

TEST(AdministratorCheck, LeavesTheThreadNotImpersonating) {
    ASSERT_FALSE(ThreadImpersonates());
    Locale::IsUserInAdminGroup();
    EXPECT_FALSE(ThreadImpersonates());
    Locale::IsUserInAdminGroup();
    EXPECT_FALSE(ThreadImpersonates());
}

TEST(AdministratorCheck, ImpersonatesOnTheCallingThreadAlone) {
    // This thread impersonates while another thread runs the check: the
    // check's impersonation ends on its own thread and this one's stays.
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    const int here = Locale::IsUserInAdminGroup();  // ends this thread's impersonation too
    ASSERT_FALSE(ThreadImpersonates());
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    int there = -1;
    bool impersonatingThere = true;
    Testing::RunOnNewThread([&] {
        there = Locale::IsUserInAdminGroup();
        impersonatingThere = ThreadImpersonates();
    });
    EXPECT_EQ(there, here);
    EXPECT_FALSE(impersonatingThere);
    EXPECT_TRUE(ThreadImpersonates());
    RevertToSelf();
}

TEST(Impersonation, GivesTheThreadATokenUntilItReverts) {
    HANDLE token = reinterpret_cast<HANDLE>(1);
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    EXPECT_EQ(GetLastError(), ERROR_NO_TOKEN);

    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    // The thread's token is an impersonation token, which the membership
    // check accepts; the process's primary token it refuses.
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0,
                                         0, &everyone));
    BOOL member = FALSE;
    EXPECT_TRUE(CheckTokenMembership(token, everyone, &member));
    EXPECT_TRUE(member);
    HANDLE primary = nullptr;
    ASSERT_TRUE(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &primary));
    SetLastError(0);
    EXPECT_FALSE(CheckTokenMembership(primary, everyone, &member));
    EXPECT_EQ(GetLastError(), ERROR_NO_IMPERSONATION_TOKEN);
    EXPECT_FALSE(member) << "a failed check leaves no membership behind";
    FreeSid(everyone);

    EXPECT_TRUE(CloseHandle(primary));
    EXPECT_TRUE(CloseHandle(token));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(token));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_TRUE(RevertToSelf());
    EXPECT_FALSE(ThreadImpersonates());
}

TEST(AccessCheck, AMissingOutputFailsTheCallBeforeWhatIsAskedIsLookedAt) {
    SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    ASSERT_TRUE(AllocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0,
                                         0, &everyone));
    std::vector<DWORD> list(64);
    PACL acl = reinterpret_cast<PACL>(list.data());
    ASSERT_TRUE(InitializeAcl(acl, static_cast<DWORD>(list.size() * sizeof(DWORD)), ACL_REVISION));
    ASSERT_TRUE(AddAccessAllowedAce(acl, ACL_REVISION, 3, everyone));
    SECURITY_DESCRIPTOR descriptor;
    ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
    ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, everyone, FALSE));
    ASSERT_TRUE(SetSecurityDescriptorGroup(&descriptor, everyone, FALSE));
    ASSERT_TRUE(ImpersonateSelf(SecurityImpersonation));
    HANDLE token = nullptr;
    ASSERT_TRUE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, FALSE, &token));
    GENERIC_MAPPING mapping = {1, 2, 0, 3};

    constexpr DWORD kNoLength = 0xFFFFFFFF;
    const struct {
        const char* name;
        DWORD desired;
        bool privilegeSet;
        DWORD length;  // kNoLength: no length at all
        DWORD error;
        DWORD lengthAfter;
    } cases[] = {
        {"no privilege set, an unmapped right", GENERIC_READ, false, 20, ERROR_NOACCESS, 20},
        {"no length, an unmapped right", GENERIC_READ, true, kNoLength, ERROR_NOACCESS, 0},
        {"no privilege set and a length of 1", 1, false, 1, ERROR_NOACCESS, 1},
        {"no privilege set and a length of 19", 1, false, 19, ERROR_NOACCESS, 19},
        {"a privilege set and a length of 1", 1, true, 1, ERROR_INSUFFICIENT_BUFFER,
         sizeof(PRIVILEGE_SET)},
        {"an unmapped right", GENERIC_READ, true, 20, ERROR_GENERIC_NOT_MAPPED, 20},
    };
    for (const auto& c : cases) {
        PRIVILEGE_SET privileges;
        DWORD length = c.length;
        DWORD granted = 0;
        BOOL status = FALSE;
        SetLastError(0);
        EXPECT_FALSE(AccessCheck(&descriptor, token, c.desired, &mapping,
                                 c.privilegeSet ? &privileges : nullptr,
                                 c.length == kNoLength ? nullptr : &length, &granted, &status))
            << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
        if (c.length != kNoLength) {
            EXPECT_EQ(length, c.lengthAfter) << c.name;
        }
    }
    CloseHandle(token);
    RevertToSelf();
    FreeSid(everyone);
}

}  // namespace
}  // namespace Kestrow

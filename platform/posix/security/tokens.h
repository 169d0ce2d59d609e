// The POSIX layer's tokens: who the process is, in the terms of Windows'
// security model, and the identifiers they are made of.
#pragma once

#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "platform/posix/simulation.h"

namespace Kestrow::Posix {

// An identifier's bytes, in its binary layout.
using SidBytes = std::vector<BYTE>;

SidBytes MakeSid(const SID_IDENTIFIER_AUTHORITY& authority,
                 std::initializer_list<DWORD> subAuthorities);

// Whether two valid identifiers are the same.
bool SameSid(const void* a, const void* b);

// 0 when the descriptor is a valid absolute descriptor, else the error that
// refuses it.
DWORD DescriptorError(PSECURITY_DESCRIPTOR descriptor);

// True, with the last error set, when a test has made the call fail.
bool SimulatedFailure(Simulation::SecurityCall call);

struct TokenGroup {
    SidBytes sid;
    DWORD attributes;  // SE_GROUP_*
};

struct Token {
    bool impersonation = false;                              // else the process's primary token
    SECURITY_IMPERSONATION_LEVEL level = SecurityAnonymous;  // of an impersonation token
    SidBytes user;
    std::vector<TokenGroup> groups;
    std::optional<SidBytes> label;  // none: the token carries no integrity label

    // Whether the identifier is the user or an enabled group: what an
    // allowing entry counts for.
    bool Holds(const void* sid) const;
    // Whether it is one of those or a group for deny only: what a denying
    // entry counts for.
    bool HoldsForDenying(const void* sid) const;
};

// The token behind a handle opened with at least the access given, or null
// with the last error set.
std::shared_ptr<const Token> TokenOf(HANDLE handle, DWORD access);

}  // namespace Kestrow::Posix

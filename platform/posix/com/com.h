// POSIX systems: the part of the component object runtime that the library
// uses: identifiers, IUnknown, per-thread apartments, task memory, and
// CoCreateInstance for the classes that this layer implements (see com.cpp).
#pragma once

#include <atomic>
#include <cstring>
#include <initializer_list>
#include <new>
#include <utility>

#include "platform/posix/errors.h"
#include "platform/posix/types.h"

#define SUCCEEDED(result) (static_cast<::Kestrow::Win32::HRESULT>(result) >= 0)
#define FAILED(result) (static_cast<::Kestrow::Win32::HRESULT>(result) < 0)

namespace Kestrow::Win32 {

struct GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
};
using IID = GUID;
using CLSID = GUID;
using REFGUID = const GUID&;
using REFIID = const IID&;
using REFCLSID = const CLSID&;

inline bool IsEqualGUID(REFGUID a, REFGUID b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator==(REFGUID a, REFGUID b) { return IsEqualGUID(a, b); }
inline bool operator!=(REFGUID a, REFGUID b) { return !IsEqualGUID(a, b); }

// Interfaces are abstract classes whose first three operations are these, as
// the runtime's binary standard lays them out.
struct IUnknown {
    virtual HRESULT QueryInterface(REFIID iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;  // objects go when their last reference is released
};

// {00000000-0000-0000-C000-000000000046}
inline constexpr IID IID_IUnknown = {
    0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};

constexpr DWORD COINIT_MULTITHREADED = 0x0;
constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;
constexpr DWORD COINIT_DISABLE_OLE1DDE = 0x4;  // accepted; this layer has no DDE
constexpr DWORD COINIT_SPEED_OVER_MEMORY = 0x8;

constexpr DWORD CLSCTX_INPROC_SERVER = 0x1;
constexpr DWORD CLSCTX_INPROC_HANDLER = 0x2;
constexpr DWORD CLSCTX_LOCAL_SERVER = 0x4;
constexpr DWORD CLSCTX_REMOTE_SERVER = 0x10;
constexpr DWORD CLSCTX_ALL =
    CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER | CLSCTX_REMOTE_SERVER;

// The calling thread's apartment, as Windows keeps it: the first
// initialisation answers S_OK, each further one of the same kind S_FALSE, one
// of the other kind RPC_E_CHANGED_MODE (and counts nothing); every successful
// one is balanced by a CoUninitialize. While any thread is in the
// multithreaded apartment, threads that are in none belong to it implicitly.
HRESULT CoInitialize(LPVOID reserved);
HRESULT CoInitializeEx(LPVOID reserved, DWORD apartment);
void CoUninitialize();

// A new object of the class, asked for the interface. REGDB_E_CLASSNOTREG
// for a class that this layer does not implement in the contexts given;
// CO_E_NOTINITIALIZED on a thread that is in no apartment, not even
// implicitly. On failure the object pointer is null.
HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object);

}  // namespace Kestrow::Win32

namespace Kestrow::Posix {

// The reference count of one of the layer's objects: one when it is made,
// the object deleted when the count reaches zero.
class ReferenceCounted {
public:
    ReferenceCounted() = default;
    ReferenceCounted(const ReferenceCounted&) = delete;
    ReferenceCounted& operator=(const ReferenceCounted&) = delete;

protected:
    virtual ~ReferenceCounted() = default;
    ULONG AddReference() { return ++references_; }
    ULONG ReleaseReference() {
        const ULONG left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    std::atomic<ULONG> references_{1};
};

// Runs the body of an interface's operation, whose HRESULT it answers. No
// exception may leave an interface: memory that runs out is E_OUTOFMEMORY.
template <typename Body>
HRESULT Guarded(Body body) noexcept {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

// QueryInterface of an object that offers the interfaces listed, each with
// its identifier: the interface for iid, with a reference added, or
// E_NOINTERFACE and null.
HRESULT AnswerQuery(REFIID iid, void** object,
                    std::initializer_list<std::pair<const IID*, IUnknown*>> offered);

}  // namespace Kestrow::Posix

// The component object runtime's apartments and object creation.
#include "platform/posix/com/com.h"

#include <vector>

#include "platform/platform.h"
#include "platform/posix/com/shell_link.h"
#include "platform/posix/transfer/service.h"

namespace Kestrow::Posix {
namespace {

struct Apartment {
    DWORD kind = COINIT_APARTMENTTHREADED;
    ULONG initialisations = 0;
};

thread_local Apartment apartment;

// Threads in the multithreaded apartment. While there is one, every thread
// that is in no apartment of its own belongs to it implicitly and may create
// objects, as on Windows.
std::atomic<ULONG> multithreadedMembers{0};

// A class of this layer: the contexts it serves in and how an object of it is
// made and asked for an interface.
struct ComClass {
    const CLSID* clsid;
    DWORD contexts;
    HRESULT (*create)(REFIID iid, void** object);
};

const std::vector<ComClass>& Classes() {
    static const std::vector<ComClass> classes = {
        {&CLSID_ShellLink, CLSCTX_INPROC_SERVER, CreateShellLink},
        // The service's jobs live outside the process, in the user's
        // database and worker.
        {&CLSID_BackgroundCopyManager, CLSCTX_LOCAL_SERVER, Transfer::CreateManager},
    };
    return classes;
}

}  // namespace

HRESULT AnswerQuery(REFIID iid, void** object,
                    std::initializer_list<std::pair<const IID*, IUnknown*>> offered) {
    if (object == nullptr) return E_POINTER;
    for (const auto& [id, face] : offered) {
        if (*id == iid) {
            face->AddRef();
            *object = face;
            return S_OK;
        }
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

}  // namespace Kestrow::Posix

namespace Kestrow::Win32 {

HRESULT CoInitialize(LPVOID reserved) { return CoInitializeEx(reserved, COINIT_APARTMENTTHREADED); }

HRESULT CoInitializeEx(LPVOID reserved, DWORD flags) {
    constexpr DWORD known =
        COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE | COINIT_SPEED_OVER_MEMORY;
    if (reserved != nullptr || (flags & ~known) != 0) return E_INVALIDARG;
    const DWORD kind = flags & COINIT_APARTMENTTHREADED;
    auto& current = Posix::apartment;
    if (current.initialisations == 0) {
        current.kind = kind;
        current.initialisations = 1;
        if (kind == COINIT_MULTITHREADED) ++Posix::multithreadedMembers;
        return S_OK;
    }
    if (current.kind != kind) return RPC_E_CHANGED_MODE;
    ++current.initialisations;
    return S_FALSE;
}

void CoUninitialize() {
    auto& current = Posix::apartment;
    if (current.initialisations == 0) return;
    if (--current.initialisations == 0 && current.kind == COINIT_MULTITHREADED) {
        --Posix::multithreadedMembers;
    }
}

HRESULT CoCreateInstance(REFCLSID clsid, IUnknown* outer, DWORD context, REFIID iid,
                         LPVOID* object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (Posix::apartment.initialisations == 0 && Posix::multithreadedMembers == 0) {
        return CO_E_NOTINITIALIZED;
    }
    for (const auto& comClass : Posix::Classes()) {
        if (*comClass.clsid == clsid && (comClass.contexts & context) != 0) {
            // None of this layer's classes can be part of an aggregate.
            if (outer != nullptr) return CLASS_E_NOAGGREGATION;
            return comClass.create(iid, object);
        }
    }
    return REGDB_E_CLASSNOTREG;
}

}  // namespace Kestrow::Win32

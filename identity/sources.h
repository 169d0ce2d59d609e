// The identity sources: the maker's tools and library, one of which fills
// the identity record for a registration request.
#pragma once

#include <exception>
#include <functional>
#include <utility>

#include "platform/platform.h"

namespace Kestrow {

// The vendor library's brand function: it writes the brand code and follows
// the C calling convention, the compilers' default for a plain function
// pointer. Set by every call that loads the library; null when it exports none.
using OrskGetBrandFunction = int (*)(DWORD* brand);
extern OrskGetBrandFunction orskGetBrand;

namespace Locale {

// Work that runs once, the first time it is called. A caller hands a source
// its own work that needs nothing from the source; a source that starts a
// tool runs it while the tool runs, so that the two take their time side by
// side, and the caller finishes it after the source, for a source that ran
// no tool. What the work throws reaches the caller only there, so that the
// source still waits for its tool and lets go of the tool's handles.
class RunOnce {
public:
    explicit RunOnce(std::function<void()> work) : work_(std::move(work)) {}
    void operator()() noexcept {
        if (!work_) return;
        try {
            std::exchange(work_, nullptr)();
        } catch (...) {
            failure_ = std::current_exception();
        }
    }
    // Runs the work if no source has, and throws what it threw.
    void Finish() {
        (*this)();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
    }

private:
    std::function<void()> work_;
    std::exception_ptr failure_;
};

// Runs the BIOS-strings tool "c:\vell\bin\kvo_rdmi.exe /rall" and fills the
// product number, serial number, brand, product name and build id.
void KVORDMI(RunOnce* whileToolRuns = nullptr);

// Runs the system-information tool ORSKSi.exe from beside the host's
// executable and fills the product number, serial number and product name.
void ORSKSiExe(RunOnce* whileToolRuns = nullptr);

// Loads the vendor library orsknt.dll from beside the host's executable, asks
// it for the brand, and then runs ORSKSiExe; nothing when it does not load.
void ORSKntDll(RunOnce* whileToolRuns = nullptr);

}  // namespace Locale
}  // namespace Kestrow

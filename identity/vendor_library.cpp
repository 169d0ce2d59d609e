// The vendor identity library source: the maker's orsknt.dll, beside the
// host's executable, is loaded (and stays loaded) and asked for the brand
// code; then the system-information tool source fills the record. When the
// library does not load, nothing else happens.
#include "identity/host_paths.h"
#include "identity/sources.h"

namespace Kestrow {

OrskGetBrandFunction orskGetBrand = nullptr;

namespace Locale {

void ORSKntDll(RunOnce* whileToolRuns) {
    HostFolder host;
    char libraryPath[260] = {};
    if (!HostExecutableFolder(host) || !VendorLibraryPath(host, libraryPath)) return;
    HMODULE library = LoadLibraryA(libraryPath);
    if (library == nullptr) return;

    DWORD brand = 0;
    // Through void*, as a looked-up address has no type of its own.
    orskGetBrand = reinterpret_cast<OrskGetBrandFunction>(
        reinterpret_cast<void*>(GetProcAddress(library, "orskGetBrand")));
    if (orskGetBrand != nullptr) orskGetBrand(&brand);  // the brand code is not used further
    ORSKSiExe(whileToolRuns);
}

}  // namespace Locale
}  // namespace Kestrow

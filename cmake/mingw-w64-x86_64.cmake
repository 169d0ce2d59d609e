# Cross-compiles for 64-bit Windows (x86-64) with mingw-w64 and runs the
# results under Wine's 64-bit loader, in a 64-bit prefix (WINEARCH win64).
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KESTROW_MINGW_TARGET x86_64-w64-mingw32)
set(KESTROW_WINE_LOADER wine64)
set(KESTROW_WINE_ARCH win64)
# The machine of its PE images (IMAGE_FILE_MACHINE_AMD64), which the tests check.
set(KESTROW_PE_MACHINE 8664)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

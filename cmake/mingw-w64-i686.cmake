# Cross-compiles for 32-bit Windows with mingw-w64 and runs the results under
# Wine, in a 32-bit prefix (WINEARCH win32), as on a system that has only
# 32-bit programs, such as Windows XP.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(KESTROW_MINGW_TARGET i686-w64-mingw32)
set(KESTROW_WINE_LOADER wine)
set(KESTROW_WINE_ARCH win32)
# The machine of its PE images (IMAGE_FILE_MACHINE_I386), which the tests check.
set(KESTROW_PE_MACHINE 14c)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)

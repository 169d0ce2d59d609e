# What the two Windows toolchain files share: the mingw-w64 compilers of the
# target KESTROW_MINGW_TARGET (its Win32-threads variant) and the Wine loader
# KESTROW_WINE_LOADER, which runs the results. The toolchain's Win32-threads
# variant is taken: its runtime imports only functions that Windows XP SP3
# has, where the POSIX-threads variant's imports GetTickCount64 (Vista and
# later). It has no C++ threads.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${KESTROW_MINGW_TARGET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${KESTROW_MINGW_TARGET}-g++-win32)
set(CMAKE_RC_COMPILER ${KESTROW_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KESTROW_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Link the compiler's runtimes statically, so that an executable runs under
# Wine (or on Windows) without the toolchain's DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")

find_program(KESTROW_WINE ${KESTROW_WINE_LOADER} PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${KESTROW_WINE})

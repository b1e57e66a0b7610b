# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (the POSIX thread
# model, for std::thread) and runs what it built under Wine. Everything links
# statically, so a program is one .exe with no DLLs beside it.
#
# SKARNHOLD_WINDOWS_DEPS names the prefix that tools/windows_deps.sh filled.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)
set(CMAKE_AR ${MINGW_TRIPLE}-gcc-ar-posix)
set(CMAKE_RANLIB ${MINGW_TRIPLE}-gcc-ranlib-posix)

# Try-compiles and dependency builds see the same variable.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES SKARNHOLD_WINDOWS_DEPS)
if(NOT SKARNHOLD_WINDOWS_DEPS AND DEFINED ENV{SKARNHOLD_WINDOWS_DEPS})
  set(SKARNHOLD_WINDOWS_DEPS $ENV{SKARNHOLD_WINDOWS_DEPS})
endif()

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE} ${SKARNHOLD_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Static archives before import libraries (Debian's zlib ships both).
set(CMAKE_FIND_LIBRARY_SUFFIXES .a .lib .dll.a)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# pkg-config sees the Windows libraries only, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} "${SKARNHOLD_WINDOWS_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")

# Built programs (the test suites, GoogleTest's discovery) run under Wine.
find_program(SKARNHOLD_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SKARNHOLD_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SKARNHOLD_WINE})
endif()
